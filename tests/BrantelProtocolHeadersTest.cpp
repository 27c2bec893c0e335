/*
 * Checks a fixed-size table of extra HTTP headers in which a slot holds a name, a value and the
 * mask of methods it applies to. The fixture drives the table through its command call and reads
 * it back by lookup, by a FindFirst/FindNext walk and as a rendered header block. Log capture,
 * block counts and forced allocation failures from the test platform let a result code, its log
 * line and the memory held be checked together. Results are 0 for success, 1 for a full table, 2
 * for nothing to delete, 3 for refused arguments, 4 for a failed allocation and 5 for an unknown
 * command.
 */
#include "BrantelProtocolHeaders.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TestPlatform.h"

namespace {

constexpr int kGet = HTTP_METHOD_GET;
constexpr int kHead = HTTP_METHOD_HEAD;
// Methods are bits, so one mask may name several, and a slot applies to a request when the two
// masks share a bit.
constexpr int kBoth = kGet | kHead;

class HeaderTable : public PlatformTest {
  protected:
    int Add(int methods, const char* name, const char* value) {
        return table.EditBrantelProtocolHeaders(BRANTEL_HEADERS_ADD, methods, name, value);
    }
    int Delete(int methods, const char* name) {
        // A delete matches by name and method alone, so it needs no value.
        return table.EditBrantelProtocolHeaders(BRANTEL_HEADERS_DELETE, methods, name, nullptr);
    }
    int Replace(int methods, const char* name, const char* value) {
        return table.EditBrantelProtocolHeaders(BRANTEL_HEADERS_REPLACE, methods, name, value);
    }
    // Renders the headers for one method and folds failures into the text: a result of 0 or less
    // comes back as "<0>" or "<-1>", a positive one as the buffer's contents. The buffer starts
    // full of '#', so the text ends in the right place only if the writer put in its own
    // terminator.
    std::string Block(int method, int size = 512) {
        std::vector<char> buffer(size, '#');
        int n = table.AddBrantelProtocolHeaders(static_cast<AffectedMethod>(method), buffer.data(),
                                                size);
        return n <= 0 ? "<" + std::to_string(n) + ">" : std::string(buffer.data());
    }
    // Names of the headers a walk over `methods` meets, in order.
    std::string Walk(int methods) {
        std::string names;
        const char* name = nullptr;
        const char* value = nullptr;
        // FindNext takes no mask: the table itself remembers the methods and position that
        // FindFirst set. A second walk begun inside this loop would therefore disturb the first.
        for (int found = table.FindFirst(methods, name, value); found;
             found = table.FindNext(name, value)) {
            names += std::string(name) + "=" + value + ";";
        }
        // The call that finds nothing must also null both outputs, or a caller could go on with
        // the pointers of the step before.
        EXPECT_EQ(nullptr, name);
        EXPECT_EQ(nullptr, value);
        return names;
    }

    BrantelProtocolHeaders table;
};

// A name may be added again as long as the methods don't overlap, and each entry then has its own
// slot. A lookup with kBoth matches both slots and gives the one in slot 0, while a null name or
// an uncovered method gives null.
TEST_F(HeaderTable, SameNameForDisjointMethodsTakesTwoSlots) {
    EXPECT_EQ(0, Add(kGet, "X-A", "one"));
    EXPECT_EQ(0, Add(kHead, "X-A", "two"));
    EXPECT_EQ(2, table.HeaderCount());
    EXPECT_STREQ("one", table.ValueFor(kGet, "X-A"));
    EXPECT_STREQ("two", table.ValueFor(kHead, "X-A"));
    EXPECT_STREQ("one", table.ValueFor(kBoth, "X-A")) << "lowest slot wins";
    EXPECT_EQ(nullptr, table.ValueFor(HTTP_METHOD_POST, "X-A"));
    EXPECT_EQ(nullptr, table.ValueFor(kGet, nullptr));
    EXPECT_EQ("X-A: two\r\n", Block(kHead));
}

// The rows run in order against one table, so a refused row must leave nothing behind for the
// next. Only the last two are accepted, which with the first X-A makes the count of 3 at the end.
// The bytes of the accented letter are refused in a name but taken in a value, where a check such
// as "below space" would wrongly catch them if char is signed.
TEST_F(HeaderTable, AddRejections) {
    ASSERT_EQ(0, Add(kGet, "X-A", "one"));
    struct Row {
        int methods;
        const char* name;
        const char* value;
        int result;
    } rows[] = {
        {kBoth, "X-A", "v", 3},   // the name already covers GET
        {0, "X-B", "v", 3},       // no method
        {kGet, nullptr, "v", 3},  // no name
        {kGet, "", "v", 3},
        {kGet, "X-B", nullptr, 3},  // no value
        {kGet, "X-B", "", 3},
        {kGet, "X-B\r\nX-Evil", "v", 3},  // a line break would start a header of its own
        {kGet, "X-B", "v\nX-Evil: 1", 3},
        {kGet, "X-B", "v\r", 3},
        // A name is an RFC 9110 token; a value holds no control but tab.
        {kGet, "X B", "v", 3},
        {kGet, "X-B:", "v", 3},
        {kGet, "Transfer-Encoding ", "v", 3},
        {kGet, "X-(B)", "v", 3},
        {kGet, "X-\xc3\xa9", "v", 3},
        {kGet, "X-B", "v\x01", 3},
        {kGet, "X-B", "v\x7f", 3},
        {kGet, "X-B", "\x1f", 3},
        {kGet, "x-a", "lower", 0},  // names differ by letter case
        {kGet, "!#$%&'*+-.^_`|~09AZaz", "a\tb caf\xc3\xa9", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name ? row.name : "(null)") + " / " +
                     (row.value ? row.value : "(null)"));
        EXPECT_EQ(row.result, table.addHeader(row.methods, row.name, row.value));
    }
    EXPECT_EQ(3, table.HeaderCount());
    EXPECT_STREQ("one", table.ValueFor(kGet, "X-A"));
}

// The table holds ten headers. The eleventh is refused with 1, the count stays at ten, and the
// refusal gives a single log line that names the command and the result.
TEST_F(HeaderTable, EleventhHeaderFindsTheTableFull) {
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(0, Add(kGet, ("X-" + std::to_string(i)).c_str(), "v"));
    }
    testplatform::ClearLogs();
    EXPECT_EQ(1, Add(kGet, "X-10", "v"));
    EXPECT_EQ(10, table.HeaderCount());
    auto logs = testplatform::Logs();
    ASSERT_EQ(1u, logs.size());
    EXPECT_EQ("Failure in command 3, =1", logs[0].text);
    EXPECT_EQ("BrantelProtocolHeaders.cpp", testplatform::TagFile(logs[0].tag));
    EXPECT_EQ(6, logs[0].priority);
}

// Deleting clears method bits from a slot and frees the slot when no bit is left. Here the
// GET|HEAD slot survives the first delete with HEAD alone and goes with the second.
TEST_F(HeaderTable, DeleteTakesAwayOnlyTheGivenMethods) {
    ASSERT_EQ(0, Add(kBoth, "X-A", "old"));
    EXPECT_EQ(0, Delete(kGet, "X-A"));
    EXPECT_EQ(1, table.HeaderCount());
    EXPECT_EQ(nullptr, table.ValueFor(kGet, "X-A"));
    EXPECT_STREQ("old", table.ValueFor(kHead, "X-A"));
    // A header owns two blocks, the copies of its name and its value, so a count of 2 stands for
    // one header.
    EXPECT_EQ(1, testplatform::LiveBlocks() / 2);

    testplatform::ClearLogs();
    EXPECT_EQ(2, Delete(kGet, "X-A")) << "no slot shares GET any more";
    EXPECT_EQ(2, Delete(kHead, "X-Other"));
    EXPECT_EQ(2, Delete(kHead, nullptr));
    EXPECT_EQ((std::vector<std::string>{"Failure in command 2, =2", "Failure in command 2, =2",
                                        "Failure in command 2, =2"}),
              testplatform::LogTexts());
    EXPECT_EQ(0, Delete(kHead, "X-A"));
    EXPECT_EQ(0, table.HeaderCount());
    EXPECT_EQ(0, testplatform::LiveBlocks());
}

// Replace takes the methods away from the old slot and then adds the new value. The old slot keeps
// HEAD here, so the new GET value needs a slot of its own and the count goes from 1 to 2.
TEST_F(HeaderTable, ReplaceGivesANewValueForExactlyTheMethods) {
    ASSERT_EQ(0, Add(kBoth, "X-A", "old"));
    EXPECT_EQ(0, Replace(kGet, "X-A", "new"));
    EXPECT_EQ(2, table.HeaderCount());
    EXPECT_STREQ("new", table.ValueFor(kGet, "X-A"));
    EXPECT_STREQ("old", table.ValueFor(kHead, "X-A"));
    EXPECT_EQ(0, Replace(kHead, "X-B", "added")) << "replacing a missing name adds it";
    EXPECT_EQ(3, table.HeaderCount());
}

// The arguments must be checked before the old methods are taken away. With the steps the other
// way round, a refused value would still have cost GET its old header.
TEST_F(HeaderTable, RefusedReplaceLeavesTheTableAsItWas) {
    ASSERT_EQ(0, Add(kBoth, "X-A", "old"));
    ASSERT_EQ(0, Add(kGet, "X-B", "b"));
    struct Row {
        int methods;
        const char* name;
        const char* value;
    } rows[] = {
        {kGet, "X-A", ""},        {kGet, "X-A", nullptr}, {kGet, "X-A", "new\r\nX-Evil: 1"},
        {kGet, "X-A", "new\x01"}, {0, "X-A", "new"},      {kGet, "X-B ", "new"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " / " + (row.value ? row.value : "(null)"));
        testplatform::ClearLogs();
        EXPECT_EQ(3, Replace(row.methods, row.name, row.value));
        EXPECT_EQ((std::vector<std::string>{"Failure in command 4, =3"}), testplatform::LogTexts());
        EXPECT_EQ("X-A=old;X-B=b;", Walk(kGet));
        EXPECT_EQ("X-A=old;", Walk(kHead));
        // Two headers with two copies each: the refused call neither leaked nor released a block.
        EXPECT_EQ(4, testplatform::LiveBlocks());
    }
}

// freeHeader returns the index of the highest slot it changed, or -1 if none matched. The adds
// fill slots 0 to 3, so the later call for POST and GET finds X-A just in slot 3, because the
// first call has already emptied slots 0 and 2.
TEST_F(HeaderTable, FreeHeaderGivesTheLastSlotItChanged) {
    ASSERT_EQ(0, Add(kGet, "X-A", "get"));
    ASSERT_EQ(0, Add(kGet, "X-B", "b"));
    ASSERT_EQ(0, Add(kHead, "X-A", "head"));
    ASSERT_EQ(0, Add(HTTP_METHOD_POST, "X-A", "post"));
    EXPECT_EQ(2, table.freeHeader(kBoth, "X-A")) << "slots 0 and 2 changed";
    EXPECT_EQ(-1, table.freeHeader(kBoth, "X-A"));
    EXPECT_EQ(-1, table.freeHeader(HTTP_METHOD_POST, "X-C"));
    EXPECT_EQ(3, table.freeHeader(HTTP_METHOD_POST | kGet, "X-A"));
    EXPECT_EQ(1, table.freeHeader(kGet, "X-B"));
    EXPECT_EQ(0, table.HeaderCount());
}

// When the replaced methods are all the slot had, the slot becomes free before the add, and the
// add takes the lowest free one. The header so keeps its place in front of X-B.
TEST_F(HeaderTable, ReplaceOfAWholeSlotReusesIt) {
    ASSERT_EQ(0, Add(kGet, "X-A", "old"));
    ASSERT_EQ(0, Add(kGet, "X-B", "b"));
    EXPECT_EQ(0, Replace(kGet, "X-A", "new"));
    EXPECT_EQ("X-A=new;X-B=b;", Walk(kGet));
}

// An unknown command logs two lines, one for the command itself and then the general failure line
// that other failing commands share.
TEST_F(HeaderTable, IllegalCommands) {
    for (int command : {0, 5, -1}) {
        testplatform::ClearLogs();
        EXPECT_EQ(5, table.EditBrantelProtocolHeaders(
                         static_cast<BrantelProtocolHeaderCommand>(command), kGet, "X", "v"));
        const std::string c = std::to_string(command);
        EXPECT_EQ((std::vector<std::string>{"Illegal Oem Header command: " + c,
                                            "Failure in command " + c + ", =5"}),
                  testplatform::LogTexts());
    }
}

// Delete-all ignores the mask, name and value, and it logs and succeeds even on an empty table.
TEST_F(HeaderTable, DeleteAll) {
    EXPECT_EQ(0, table.EditBrantelProtocolHeaders(BRANTEL_HEADERS_DELETE_ALL, 0, nullptr, nullptr));
    EXPECT_EQ((std::vector<std::string>{"Deleting all oem headers"}), testplatform::LogTexts());
    ASSERT_EQ(0, Add(kGet, "X-A", "a"));
    ASSERT_EQ(0, Add(kHead, "X-B", "b"));
    EXPECT_EQ(0, table.EditBrantelProtocolHeaders(BRANTEL_HEADERS_DELETE_ALL, 0, nullptr, nullptr));
    EXPECT_EQ(0, table.HeaderCount());
    EXPECT_EQ(0, testplatform::LiveBlocks());
}

// The hole left by X-A in slot 0 is filled before slot 2 is used, so the newer X-C comes ahead of
// X-B both in the walk and in the block sent.
TEST_F(HeaderTable, NewHeaderTakesTheLowestFreeSlot) {
    ASSERT_EQ(0, Add(kGet, "X-A", "a"));
    ASSERT_EQ(0, Add(kGet, "X-B", "b"));
    ASSERT_EQ(0, Delete(kGet, "X-A"));
    ASSERT_EQ(0, Add(kGet, "X-C", "c"));
    EXPECT_EQ("X-C=c;X-B=b;", Walk(kGet));
    EXPECT_EQ("X-C: c\r\nX-B: b\r\n", Block(kGet));
}

// Stale pointers go in on purpose: FindNext without a walk must overwrite them with null, not just
// return 0. A mask of 0 shares no bit with any slot, so that walk is empty.
TEST_F(HeaderTable, WalkStartsAndEnds) {
    const char* name = "stale";
    const char* value = "stale";
    EXPECT_EQ(0, table.FindNext(name, value)) << "no walk in progress";
    EXPECT_EQ(nullptr, name);
    EXPECT_EQ(0, table.FindFirst(kGet, name, value));
    ASSERT_EQ(0, Add(kGet, "X-A", "a"));
    ASSERT_EQ(0, Add(kHead, "X-B", "b"));
    ASSERT_EQ(0, Add(kBoth, "X-C", "c"));
    EXPECT_EQ("X-A=a;X-C=c;", Walk(kGet));
    EXPECT_EQ("X-A=a;X-B=b;X-C=c;", Walk(kBoth));
    EXPECT_EQ("", Walk(0));
    EXPECT_EQ(0, table.FindNext(name, value)) << "a finished walk stays finished";
    EXPECT_EQ(1, table.FindFirst(kGet, name, value));
    EXPECT_STREQ("X-A", name) << "FindFirst after a finished walk starts at slot 0";
}

// With every slot in use the walk can't stop at a gap and has to end at the table's bound. Walk
// adds one ';' per header, so ten are expected.
TEST_F(HeaderTable, WalkOverTheLastSlotEnds) {
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(0, Add(kGet, ("X-" + std::to_string(i)).c_str(), "v"));
    }
    const std::string walked = Walk(kGet);
    EXPECT_EQ(10, std::count(walked.begin(), walked.end(), ';'));
}

TEST_F(HeaderTable, BlockWriterBounds) {
    ASSERT_EQ(0, Add(kGet, "X-A", "abc"));
    const std::string line = "X-A: abc\r\n";
    const int length = static_cast<int>(line.size());
    // "X-A: abc\r\n" is 10 bytes, so 10 is one too few and 11 fits exactly.
    EXPECT_EQ("<-1>", Block(kGet, length)) << "no room for the terminator";
    EXPECT_EQ(line, Block(kGet, length + 1));

    char buffer[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(0, table.AddBrantelProtocolHeaders(HTTP_METHOD_POST, buffer, sizeof buffer));
    EXPECT_EQ('#', buffer[0]) << "no applicable header: buffer untouched";

    ASSERT_EQ(0, Add(kGet, "X-Long", "value"));
    EXPECT_EQ(static_cast<int>(line.size() + strlen("X-Long") + strlen("value") + 4),
              table.AddBrantelProtocolHeaders(HTTP_METHOD_GET, std::vector<char>(64).data(), 64));
    // 15 bytes hold the first line of 10, four bytes of the second and the terminator. The result
    // is -1, yet the buffer is still a readable string that ends in "X-Lo".
    std::vector<char> cut(length + 5, '#');
    EXPECT_EQ(-1, table.AddBrantelProtocolHeaders(HTTP_METHOD_GET, cut.data(), length + 5));
    EXPECT_EQ(line + "X-Lo", std::string(cut.data())) << "the failing line is cut, terminated";
}

// A null buffer, a size of 0 and a negative size give 0, the same result as no applicable header,
// so the log line is what tells a bad buffer apart.
TEST_F(HeaderTable, BlockWriterRefusesABadBuffer) {
    ASSERT_EQ(0, Add(kGet, "X-A", "abc"));
    char buffer[8];
    testplatform::ClearLogs();
    EXPECT_EQ(0, table.AddBrantelProtocolHeaders(HTTP_METHOD_GET, nullptr, 8));
    EXPECT_EQ(0, table.AddBrantelProtocolHeaders(HTTP_METHOD_GET, buffer, 0));
    EXPECT_EQ(0, table.AddBrantelProtocolHeaders(HTTP_METHOD_GET, buffer, -3));
    auto logs = testplatform::Logs();
    ASSERT_EQ(3u, logs.size());
    char expected[64];
    // The text is built with the same format at run time because the look of %p differs between C
    // libraries.
    snprintf(expected, sizeof expected, "Invalid buffer 0x%p with size %d",
             static_cast<void*>(nullptr), 8);
    EXPECT_EQ(expected, logs[0].text);
    snprintf(expected, sizeof expected, "Invalid buffer 0x%p with size %d",
             static_cast<void*>(buffer), -3);
    EXPECT_EQ(expected, logs[2].text);
    EXPECT_EQ("BrantelProtocolHeaders.cpp", testplatform::TagFile(logs[1].tag));
}

// Module 6013 has every bit on except 2, the one its messages use, so the illegal command stays
// silent.
TEST_F(HeaderTable, MessagesFollowTheirModuleAndBit) {
    ResetLogMasks(0);
    SetLogMask(6013, 0xffffffffu & ~2u);
    SetLogMask(6020, 8);
    EXPECT_EQ(5, table.EditBrantelProtocolHeaders(static_cast<BrantelProtocolHeaderCommand>(9), 1,
                                                  "X", "v"));
    EXPECT_EQ(0, table.AddBrantelProtocolHeaders(HTTP_METHOD_GET, nullptr, 0));
    auto texts = testplatform::LogTexts();
    ASSERT_EQ(1u, texts.size()) << "only the buffer check, module 6020 bit 8, is on";
    EXPECT_EQ(0u, texts[0].find("Invalid buffer"));
}

// Each message (compared by its start) appears under its own module and bit,
// and under no other module with the same bit.
TEST_F(HeaderTable, EachMessageHasItsModule) {
    ASSERT_EQ(0, Add(kGet, "X-A", "a"));
    struct Row {
        const char* message;
        int module;
        int otherModule;
        unsigned bit;
        void (*run)(BrantelProtocolHeaders&);
    } rows[] = {
        {"Deleting all oem headers", 6013, 6020, 2,
         [](BrantelProtocolHeaders& t) {
             t.EditBrantelProtocolHeaders(BRANTEL_HEADERS_DELETE_ALL, 0, nullptr, nullptr);
         }},
        {"Illegal Oem Header command: 9", 6013, 6020, 2,
         [](BrantelProtocolHeaders& t) {
             t.EditBrantelProtocolHeaders(static_cast<BrantelProtocolHeaderCommand>(9), 1, "X",
                                          "v");
         }},
        {"Failure in command 2, =2", 6013, 6020, 2,
         [](BrantelProtocolHeaders& t) {
             t.EditBrantelProtocolHeaders(BRANTEL_HEADERS_DELETE, kGet, "X-None", nullptr);
         }},
        {"Unable to alloc memory for new header", 6013, 6020, 2,
         [](BrantelProtocolHeaders& t) {
             testplatform::FailAllocation(1);
             t.addHeader(kHead, "X-B", "b");
         }},
        {"Invalid buffer 0x", 6020, 6013, 8,
         [](BrantelProtocolHeaders& t) {
             t.AddBrantelProtocolHeaders(HTTP_METHOD_GET, nullptr, 0);
         }},
    };
    // The first row empties the table and the rows after it run on what is left, so none of them
    // may count on X-A. A row's action runs twice, under its own module and under the other.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        for (const bool own : {true, false}) {
            ResetLogMasks(0);
            SetLogMask(own ? row.module : row.otherModule, row.bit);
            testplatform::ClearLogs();
            row.run(table);
            const std::vector<std::string> texts = testplatform::LogTexts();
            // An action may log further lines, such as the failure line after an illegal command,
            // so one match among them is enough.
            const bool shown =
                std::any_of(texts.begin(), texts.end(),
                            [&row](const std::string& t) { return t.rfind(row.message, 0) == 0; });
            EXPECT_EQ(own, shown) << (own ? "missing under its module" : "shown under another");
        }
    }
}

TEST_F(HeaderTable, AllocationFailureLeavesTheSlotFree) {
    ASSERT_EQ(0, Add(kGet, "X-A", "a"));
    // An add makes two allocations, and either one may fail. When the second does, the first copy
    // has to be released, which the two remaining blocks of X-A confirm.
    for (long nth : {1, 2}) {
        SCOPED_TRACE(nth);
        testplatform::ClearLogs();
        testplatform::FailAllocation(nth);
        EXPECT_EQ(4, Add(kHead, "X-B", "b"));
        EXPECT_EQ((std::vector<std::string>{"Unable to alloc memory for new header",
                                            "Failure in command 3, =4"}),
                  testplatform::LogTexts());
        EXPECT_EQ(1, table.HeaderCount());
        EXPECT_EQ(2, testplatform::LiveBlocks());
        EXPECT_EQ("X-A=a;", Walk(kBoth));
    }
    EXPECT_EQ(0, Add(kHead, "X-B", "b"));
    EXPECT_EQ("X-A=a;X-B=b;", Walk(kBoth)) << "the freed slot is taken again";
}

// Unlike a refused replace, one that runs out of memory fails after the old methods are gone. A
// caller that gets 4 must expect GET to have no X-A, while HEAD still has the old value.
TEST_F(HeaderTable, FailedReplaceHasAlreadyTakenTheMethods) {
    ASSERT_EQ(0, Add(kBoth, "X-A", "old"));
    testplatform::FailAllocation(1);
    EXPECT_EQ(4, Replace(kGet, "X-A", "new"));
    EXPECT_EQ(nullptr, table.ValueFor(kGet, "X-A"));
    EXPECT_STREQ("old", table.ValueFor(kHead, "X-A"));
}

// FindFirst, FindNext and ValueFor give pointers into the table's own copies. The edit calls must
// finish reading such arguments before they release the slot that holds them, or they would copy
// or compare freed memory.
TEST_F(HeaderTable, HandedOutPointersMayBePassedBack) {
    ASSERT_EQ(0, Add(kGet, "X-A", "a"));
    ASSERT_EQ(0, Add(kGet, "X-B", "b"));
    const char* name = nullptr;
    const char* value = nullptr;
    ASSERT_EQ(1, table.FindFirst(kGet, name, value));
    EXPECT_EQ(0, Replace(kGet, name, value)) << "same slot, name and value read before release";
    EXPECT_EQ("X-A=a;X-B=b;", Walk(kGet));

    ASSERT_EQ(1, table.FindFirst(kGet, name, value));
    ASSERT_EQ(1, table.FindNext(name, value));
    EXPECT_EQ(0, Replace(kGet, name, table.ValueFor(kGet, "X-A")));
    EXPECT_EQ("X-A=a;X-B=a;", Walk(kGet));

    ASSERT_EQ(1, table.FindFirst(kGet, name, value));
    // Here the name being compared belongs to the slot that the delete releases.
    EXPECT_EQ(0, Delete(kGet, name));
    EXPECT_EQ("X-B=a;", Walk(kGet));
    EXPECT_EQ(2, testplatform::LiveBlocks());
}

// The inner scope ends the table's life before the second count: four blocks for two headers, then
// none.
TEST_F(HeaderTable, DestructionReleasesEveryCopy) {
    {
        BrantelProtocolHeaders local;
        ASSERT_EQ(0, local.EditBrantelProtocolHeaders(BRANTEL_HEADERS_ADD, kGet, "X-A", "a"));
        ASSERT_EQ(0, local.EditBrantelProtocolHeaders(BRANTEL_HEADERS_ADD, kHead, "X-B", "b"));
        EXPECT_EQ(4, testplatform::LiveBlocks());
    }
    EXPECT_EQ(0, testplatform::LiveBlocks());
}

// The count is taken after the one add, and the calls that follow must leave it unchanged,
// including a delete that matches nothing. The helpers' own strings and vectors are outside this
// count.
TEST_F(HeaderTable, OnlyAnAddAllocates) {
    ASSERT_EQ(0, Add(kGet, "X-A", "a"));
    const long calls = testplatform::AllocationCalls();
    Walk(kGet);
    Block(kGet);
    table.ValueFor(kGet, "X-A");
    table.HeaderCount();
    Delete(kHead, "X-A");
    EXPECT_EQ(calls, testplatform::AllocationCalls());
}

}  // namespace
