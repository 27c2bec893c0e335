#ifndef STREAMUTILS_BRANTELPROTOCOLHEADERS_H
#define STREAMUTILS_BRANTELPROTOCOLHEADERS_H

// The table of extra request headers ("oem headers"): up to ten headers, each
// with a name, a value and the set of request methods it applies to, and the
// writer that puts the headers of one method into a request text.
//
// The ten slots live inside the object; each used slot owns heap copies of
// its name and value. No lock: one thread at a time uses a table, even for
// lookups, since the walk state is part of the object.

#include <stdint.h>

#include "StreamUtilsExport.h"

// Request methods as bit flags; sets of them are OR-ed into an int. The
// table gives no meaning to a bit: it only tests whether two sets share one.
enum AffectedMethod : int32_t {
    HTTP_METHOD_GET = 0x01,
    HTTP_METHOD_HEAD = 0x02,
    HTTP_METHOD_POST = 0x04,
    HTTP_METHOD_PUT = 0x08,
    HTTP_METHOD_DELETE = 0x10,
    HTTP_METHOD_OPTIONS = 0x20,
    HTTP_METHOD_PATCH = 0x40,
    HTTP_METHOD_TRACE = 0x80,
    HTTP_METHOD_CONNECT = 0x100,
};

// Commands of EditBrantelProtocolHeaders. Any other value is refused with 5.
enum BrantelProtocolHeaderCommand : int32_t {
    BRANTEL_HEADERS_DELETE_ALL = 1,  // release every header
    BRANTEL_HEADERS_DELETE = 2,      // take `methods` away from the header
    BRANTEL_HEADERS_ADD = 3,         // add the header for `methods`
    BRANTEL_HEADERS_REPLACE = 4,     // give the header a new value for `methods`
};

// Result codes of EditBrantelProtocolHeaders and addHeader.
enum BrantelProtocolHeaderResult : int32_t {
    BRANTEL_HEADERS_OK = 0,
    BRANTEL_HEADERS_FULL = 1,         // no free slot for a new header
    BRANTEL_HEADERS_NOT_FOUND = 2,    // delete matched no slot
    BRANTEL_HEADERS_REJECTED = 3,     // bad arguments, or the name already covers a method
    BRANTEL_HEADERS_NO_MEMORY = 4,    // a copy of the name or the value could not be made
    BRANTEL_HEADERS_BAD_COMMAND = 5,  // the command is none of 1 to 4
};

// One slot. A free slot has all three fields zero; a used slot has nonzero
// `methods` and two non-empty copies.
struct BrantelProtocolHeaderEntry {
    int32_t methods;
    char* headerName;
    char* headerValue;
};

class STREAMUTILS_API BrantelProtocolHeaders {
  public:
    static constexpr int kMaxHeaders = 10;

    BrantelProtocolHeaders();
    ~BrantelProtocolHeaders();
    BrantelProtocolHeaders(const BrantelProtocolHeaders&) = delete;
    BrantelProtocolHeaders& operator=(const BrantelProtocolHeaders&) = delete;

    // Runs one command; returns a BrantelProtocolHeaderResult. Names compare
    // exactly (letter case counts). An add or replace is refused with 3 for
    // methods 0, a null or empty name or value, a name that is no RFC 9110
    // token, or a value with a control byte other than tab (CR and LF
    // included); a refused replace leaves the table as it was. A replace that
    // then finds the table full or gets no memory has already taken `methods`
    // away from the header's slots. The name and value pointers handed out by
    // FindFirst, FindNext and ValueFor may be passed back in, for example to
    // delete or replace the header being walked.
    int EditBrantelProtocolHeaders(BrantelProtocolHeaderCommand command, int methods,
                                   const char* headerName, const char* headerValue);

    // Writes "name: value\r\n" for each header that applies to `method`, in
    // slot order, into pBuffer, terminated. Returns the characters written
    // (terminator not counted); 0 when no header applies (buffer untouched)
    // or for a null buffer or a size below 1; -1 when a line does not fit,
    // leaving the lines before it and as much of it as fitted. Ends any walk.
    int AddBrantelProtocolHeaders(AffectedMethod method, char* pBuffer, int bufferSize);

    // The number of used slots, 0 to 10.
    int HeaderCount();

    // Walk: 1 and the first (next) header sharing a method with `methods`,
    // by slot index, or 0 and null pointers. The pointers stay valid until
    // that slot is released.
    int FindFirst(int methods, const char*& headerName, const char*& headerValue);
    int FindNext(const char*& headerName, const char*& headerValue);

    // The value of the lowest slot with that name sharing a method with
    // `methods`, or null.
    const char* ValueFor(int methods, const char* headerName);

    // Steps the operations above are built from.
    int addHeader(int methods, const char* headerName, const char* headerValue);
    int freeHeader(int methods, const char* headerName);
    int findHeaderEntry(int methods, const char* headerName);
    int findFreeHeaderEntry();
    void freeHeaderItem(BrantelProtocolHeaderEntry* pEntry);
    void freeAllHeaders();

  private:
    BrantelProtocolHeaderEntry m_Headers[kMaxHeaders];
    int32_t m_nFindMethods;
    int32_t m_nFindIndex;
};

#endif
