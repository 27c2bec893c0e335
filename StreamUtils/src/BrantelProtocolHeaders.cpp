// Every lookup is a scan of the ten slots by index, so a header added after a
// deletion can come before older ones; nothing depends on age.
//
// A replace checks its arguments before it takes any method away, so a
// refused replace leaves the table as it was; only a full table or a failed
// copy can still cost the header its old methods.
//
// Slots emptied by a delete or a replace are not freed on the spot: their
// copies are parked until the command is over. The caller's name and value
// may be the table's own copies (handed out by FindFirst and friends), and
// must stay readable for the rest of the scan and for the add of a replace.
#include "BrantelProtocolHeaders.h"

#include <stdio.h>
#include <string.h>

#include "StreamBytes.h"
#include "StreamLog.h"
#include "Tavik_Memory.h"
#include "Tavik_StdText.h"

namespace {

constexpr char kLineFormat[] = "%s: %s%c%c";
constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;

bool IsEmpty(const char* text) {
    return text == nullptr || text[0] == '\0';
}

// An RFC 9110 token character: what a field name may hold. A blank or a
// colon in a name would change the header the server reads.
bool IsTokenChar(unsigned char c) {
    if (streambytes::IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        return true;
    }
    return c != '\0' && strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsToken(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (!IsTokenChar(static_cast<unsigned char>(*p))) {
            return false;
        }
    }
    return true;
}

// The checks of an add that need no look at the table; a replace makes them
// before it takes any method away.
bool IsAcceptableHeader(int methods, const char* headerName, const char* headerValue) {
    return methods != 0 && !IsEmpty(headerName) && !IsEmpty(headerValue) && IsToken(headerName) &&
           !streambytes::HasFieldControl(headerValue);
}

char* CopyText(const char* text) {
    const size_t size = std_strlen(text) + 1;
    char* copy = static_cast<char*>(Tavik_malloc(size, __FILE__, __LINE__));
    if (copy != nullptr) {
        std_strlcpy(copy, text, size);
    }
    return copy;
}

// Copies of emptied slots, freed when the command that emptied them is over.
struct PendingRelease {
    char* blocks[2 * BrantelProtocolHeaders::kMaxHeaders] = {};
    int count = 0;

    void Park(BrantelProtocolHeaderEntry* entry) {
        blocks[count++] = entry->headerName;
        blocks[count++] = entry->headerValue;
        entry->methods = 0;
        entry->headerName = nullptr;
        entry->headerValue = nullptr;
    }

    ~PendingRelease() {
        for (int i = 0; i < count; ++i) {
            Tavik_free(blocks[i], __FILE__, __LINE__);
        }
    }
};

using Slots = BrantelProtocolHeaderEntry[BrantelProtocolHeaders::kMaxHeaders];

int NextSlotFor(const Slots& slots, int methods, int fromIndex) {
    for (int i = fromIndex; i < BrantelProtocolHeaders::kMaxHeaders; ++i) {
        if ((slots[i].methods & methods) != 0) {
            return i;
        }
    }
    return -1;
}

// Clears `methods` from every slot named `headerName`; emptied slots become
// free at once, their copies parked in `pending`. Returns the last slot
// changed, or -1.
int TakeMethods(Slots& slots, int methods, const char* headerName, PendingRelease* pending) {
    if (headerName == nullptr) {
        return -1;
    }
    int lastChanged = -1;
    for (int i = 0; i < BrantelProtocolHeaders::kMaxHeaders; ++i) {
        BrantelProtocolHeaderEntry& entry = slots[i];
        if (entry.methods == 0 || (entry.methods & methods) == 0 ||
            std_strcmp(entry.headerName, headerName) != 0) {
            continue;
        }
        entry.methods &= ~methods;
        if (entry.methods == 0) {
            pending->Park(&entry);
        }
        lastChanged = i;
    }
    return lastChanged;
}

}  // namespace

BrantelProtocolHeaders::BrantelProtocolHeaders()
    : m_Headers(), m_nFindMethods(0), m_nFindIndex(0) {}

BrantelProtocolHeaders::~BrantelProtocolHeaders() {
    freeAllHeaders();
}

int BrantelProtocolHeaders::EditBrantelProtocolHeaders(BrantelProtocolHeaderCommand command,
                                                       int methods, const char* headerName,
                                                       const char* headerValue) {
    int result = BRANTEL_HEADERS_OK;
    switch (command) {
        case BRANTEL_HEADERS_DELETE_ALL:
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_HEADERS, "Deleting all oem headers");
            freeAllHeaders();
            break;
        case BRANTEL_HEADERS_DELETE:
            result = freeHeader(methods, headerName) < 0 ? BRANTEL_HEADERS_NOT_FOUND
                                                         : BRANTEL_HEADERS_OK;
            break;
        case BRANTEL_HEADERS_ADD:
            result = addHeader(methods, headerName, headerValue);
            break;
        case BRANTEL_HEADERS_REPLACE: {
            if (!IsAcceptableHeader(methods, headerName, headerValue)) {
                result = BRANTEL_HEADERS_REJECTED;
                break;
            }
            PendingRelease pending;  // keeps aliased arguments alive through the add
            TakeMethods(m_Headers, methods, headerName, &pending);
            result = addHeader(methods, headerName, headerValue);
            break;
        }
        default:
            STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_HEADERS,
                       "Illegal Oem Header command: %d", static_cast<int>(command));
            result = BRANTEL_HEADERS_BAD_COMMAND;
            break;
    }
    if (result != BRANTEL_HEADERS_OK) {
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_HEADERS, "Failure in command %d, =%d",
                   static_cast<int>(command), result);
    }
    return result;
}

int BrantelProtocolHeaders::AddBrantelProtocolHeaders(AffectedMethod method, char* pBuffer,
                                                      int bufferSize) {
    if (pBuffer == nullptr || bufferSize <= 0) {
        STREAM_LOG(STREAM_LOG_MODULE_LOOP, STREAM_LOG_ERROR, "Invalid buffer 0x%p with size %d",
                   static_cast<void*>(pBuffer), bufferSize);
        return 0;
    }
    const char* name = nullptr;
    const char* value = nullptr;
    int written = 0;
    for (int found = FindFirst(method, name, value); found != 0; found = FindNext(name, value)) {
        const int remaining = bufferSize - written;
        const int length = snprintf(pBuffer + written, static_cast<size_t>(remaining), kLineFormat,
                                    name, value, kCarriageReturn, kLineFeed);
        if (length < 1 || length >= remaining) {
            return -1;
        }
        written += length;
    }
    m_nFindMethods = 0;
    return written;
}

int BrantelProtocolHeaders::HeaderCount() {
    int count = 0;
    for (const BrantelProtocolHeaderEntry& entry : m_Headers) {
        count += entry.methods != 0 ? 1 : 0;
    }
    return count;
}

int BrantelProtocolHeaders::FindFirst(int methods, const char*& headerName,
                                      const char*& headerValue) {
    headerName = nullptr;
    headerValue = nullptr;
    m_nFindMethods = 0;
    const int index = NextSlotFor(m_Headers, methods, 0);
    if (index < 0) {
        return 0;
    }
    m_nFindMethods = methods;
    m_nFindIndex = index;
    headerName = m_Headers[index].headerName;
    headerValue = m_Headers[index].headerValue;
    return 1;
}

int BrantelProtocolHeaders::FindNext(const char*& headerName, const char*& headerValue) {
    headerName = nullptr;
    headerValue = nullptr;
    if (m_nFindMethods == 0) {
        return 0;
    }
    const int index = m_nFindIndex >= kMaxHeaders - 1
                          ? -1
                          : NextSlotFor(m_Headers, m_nFindMethods, m_nFindIndex + 1);
    if (index < 0) {
        m_nFindMethods = 0;
        return 0;
    }
    m_nFindIndex = index;
    headerName = m_Headers[index].headerName;
    headerValue = m_Headers[index].headerValue;
    return 1;
}

const char* BrantelProtocolHeaders::ValueFor(int methods, const char* headerName) {
    const int index = findHeaderEntry(methods, headerName);
    return index < 0 ? nullptr : m_Headers[index].headerValue;
}

int BrantelProtocolHeaders::addHeader(int methods, const char* headerName,
                                      const char* headerValue) {
    if (!IsAcceptableHeader(methods, headerName, headerValue) ||
        findHeaderEntry(methods, headerName) >= 0) {
        return BRANTEL_HEADERS_REJECTED;
    }
    const int index = findFreeHeaderEntry();
    if (index < 0) {
        return BRANTEL_HEADERS_FULL;
    }
    BrantelProtocolHeaderEntry& entry = m_Headers[index];
    entry.methods = methods;
    entry.headerName = CopyText(headerName);
    entry.headerValue = CopyText(headerValue);
    if (entry.headerName == nullptr || entry.headerValue == nullptr) {
        freeHeaderItem(&entry);
        STREAM_LOG(STREAM_LOG_MODULE_GENERAL, STREAM_LOG_HEADERS,
                   "Unable to alloc memory for new header");
        return BRANTEL_HEADERS_NO_MEMORY;
    }
    return BRANTEL_HEADERS_OK;
}

int BrantelProtocolHeaders::freeHeader(int methods, const char* headerName) {
    PendingRelease pending;
    return TakeMethods(m_Headers, methods, headerName, &pending);
}

int BrantelProtocolHeaders::findHeaderEntry(int methods, const char* headerName) {
    if (headerName == nullptr) {
        return -1;
    }
    for (int i = 0; i < kMaxHeaders; ++i) {
        const BrantelProtocolHeaderEntry& entry = m_Headers[i];
        if (entry.methods != 0 && entry.headerName != nullptr && (entry.methods & methods) != 0 &&
            std_strcmp(entry.headerName, headerName) == 0) {
            return i;
        }
    }
    return -1;
}

int BrantelProtocolHeaders::findFreeHeaderEntry() {
    for (int i = 0; i < kMaxHeaders; ++i) {
        if (m_Headers[i].methods == 0) {
            return i;
        }
    }
    return -1;
}

void BrantelProtocolHeaders::freeHeaderItem(BrantelProtocolHeaderEntry* pEntry) {
    if (pEntry == nullptr) {
        return;
    }
    pEntry->methods = 0;
    Tavik_free(pEntry->headerName, __FILE__, __LINE__);
    Tavik_free(pEntry->headerValue, __FILE__, __LINE__);
    pEntry->headerName = nullptr;
    pEntry->headerValue = nullptr;
}

void BrantelProtocolHeaders::freeAllHeaders() {
    for (BrantelProtocolHeaderEntry& entry : m_Headers) {
        if (entry.methods != 0) {
            freeHeaderItem(&entry);
        }
    }
}
