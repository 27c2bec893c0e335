// Allocation-failure sweeps across the library: every public operation that
// allocates is run again and again with its 1st, 2nd, ... allocation made to
// fail, until a run no longer meets the failure. Each run checks the result
// documented for that point, that the object is still consistent (it walks,
// assembles or runs as before), and that nothing leaks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BrantelProtocolHeaders.h"
#include "CookieStorePeer.h"
#include "HTTPCookieStore.h"
#include "Scheduler.h"
#include "StreamSourceClock.h"
#include "TestPlatform.h"
#include "Url.h"

namespace {

using Texts = std::vector<std::string>;

// No operation of the library makes more allocations than this.
const long kMostFailurePoints = 32;

// One failure point: the nth allocation after Arm() fails.
class FailurePoint {
  public:
    explicit FailurePoint(long nth) : m_nth(nth) {}

    // Right before the operation swept.
    void Arm() {
        testplatform::ClearLogs();
        m_base = testplatform::AllocationCalls();
        testplatform::FailAllocation(m_nth);
        m_armed = true;
    }
    // Right after it: whether it reached the failing allocation. Disarms.
    bool Met() {
        if (m_armed) {
            m_met = testplatform::AllocationCalls() - m_base >= m_nth;
            testplatform::FailAllocation(0);
            m_armed = false;
        }
        return m_met;
    }
    long nth() const { return m_nth; }

  private:
    long m_nth;
    long m_base = 0;
    bool m_armed = false;
    bool m_met = false;
};

// Runs `attempt` for failure points 1, 2, ... on a freshly reset platform
// until one is not met; every object of an attempt lives inside it, so the
// platform must hold no block afterwards. Returns the number of points at
// which the operation failed.
long Sweep(const std::string& operation, const std::function<void(FailurePoint&)>& attempt) {
    long nth = 1;
    for (;; ++nth) {
        SCOPED_TRACE(operation + ": allocation " + std::to_string(nth) + " fails");
        testplatform::Reset();
        FailurePoint point(nth);
        attempt(point);
        const bool met = point.Met();
        testplatform::FailAllocation(0);
        EXPECT_EQ(testplatform::LiveBlocks(), 0) << "leaked";
        if (!met || ::testing::Test::HasFatalFailure()) {
            break;
        }
        if (nth == kMostFailurePoints) {
            ADD_FAILURE() << "still failing after " << nth << " points";
            break;
        }
    }
    const long points = nth - 1;
    ::testing::Test::RecordProperty("failure_points", std::to_string(points));
    std::printf("[  SWEEP   ] %s: %ld failure points\n", operation.c_str(), points);
    return points;
}

// The captured lines, each checked to come from `file` at priority 6.
Texts LinesFrom(const char* file) {
    Texts texts;
    for (const testplatform::LogLine& line : testplatform::Logs()) {
        EXPECT_EQ(line.priority, 6) << line.text;
        EXPECT_EQ(testplatform::TagFile(line.tag), file) << line.text;
        texts.push_back(line.text);
    }
    return texts;
}

std::string Pointer(const void* p) {
    char text[32];
    std::snprintf(text, sizeof(text), "%p", p);
    return text;
}

// ---------------------------------------------------------------- header table

const int kGet = HTTP_METHOD_GET;
const int kHead = HTTP_METHOD_HEAD;

std::string Walk(BrantelProtocolHeaders& table, int methods) {
    std::string names;
    const char* name = nullptr;
    const char* value = nullptr;
    for (int found = table.FindFirst(methods, name, value); found;
         found = table.FindNext(name, value)) {
        names += std::string(name) + "=" + value + ";";
    }
    return names;
}

std::string Block(BrantelProtocolHeaders& table, AffectedMethod method) {
    char buffer[256];
    const int n = table.AddBrantelProtocolHeaders(method, buffer, sizeof(buffer));
    return n > 0 ? std::string(buffer) : "<" + std::to_string(n) + ">";
}

TEST(AllocationSweep, HeaderAdd) {
    const long points = Sweep("header add", [](FailurePoint& point) {
        BrantelProtocolHeaders table;
        ASSERT_EQ(0, table.EditBrantelProtocolHeaders(BRANTEL_HEADERS_ADD, kGet, "X-A", "a"));
        point.Arm();
        const int result =
            table.EditBrantelProtocolHeaders(BRANTEL_HEADERS_ADD, kHead, "X-B", "bee");
        if (point.Met()) {
            EXPECT_EQ(result, BRANTEL_HEADERS_NO_MEMORY);
            EXPECT_EQ(LinesFrom("BrantelProtocolHeaders.cpp"),
                      (Texts{"Unable to alloc memory for new header", "Failure in command 3, =4"}));
            EXPECT_EQ(table.HeaderCount(), 1);
            EXPECT_EQ(Walk(table, kGet | kHead), "X-A=a;");
            EXPECT_EQ(Block(table, HTTP_METHOD_HEAD), "<0>");
            EXPECT_EQ(testplatform::LiveBlocks(), 2);
            // The slot it did not get is taken by the next add.
            ASSERT_EQ(0, table.EditBrantelProtocolHeaders(BRANTEL_HEADERS_ADD, kHead, "X-C", "c"));
            EXPECT_EQ(Walk(table, kGet | kHead), "X-A=a;X-C=c;");
        } else {
            EXPECT_EQ(result, BRANTEL_HEADERS_OK);
            EXPECT_EQ(Walk(table, kGet | kHead), "X-A=a;X-B=bee;");
            EXPECT_EQ(Block(table, HTTP_METHOD_HEAD), "X-B: bee\r\n");
        }
    });
    EXPECT_EQ(points, 2);  // the name and the value copy
}

TEST(AllocationSweep, HeaderReplace) {
    const long points = Sweep("header replace", [](FailurePoint& point) {
        BrantelProtocolHeaders table;
        ASSERT_EQ(
            0, table.EditBrantelProtocolHeaders(BRANTEL_HEADERS_ADD, kGet | kHead, "X-A", "old"));
        point.Arm();
        const int result =
            table.EditBrantelProtocolHeaders(BRANTEL_HEADERS_REPLACE, kGet, "X-A", "new");
        if (point.Met()) {
            // The methods are taken away before the add that fails.
            EXPECT_EQ(result, BRANTEL_HEADERS_NO_MEMORY);
            EXPECT_EQ(LinesFrom("BrantelProtocolHeaders.cpp"),
                      (Texts{"Unable to alloc memory for new header", "Failure in command 4, =4"}));
            EXPECT_EQ(Block(table, HTTP_METHOD_GET), "<0>");
            EXPECT_EQ(Block(table, HTTP_METHOD_HEAD), "X-A: old\r\n");
            EXPECT_EQ(testplatform::LiveBlocks(), 2);
        } else {
            EXPECT_EQ(result, BRANTEL_HEADERS_OK);
            EXPECT_EQ(Block(table, HTTP_METHOD_GET), "X-A: new\r\n");
            EXPECT_EQ(Block(table, HTTP_METHOD_HEAD), "X-A: old\r\n");
        }
    });
    EXPECT_EQ(points, 2);
}

// ---------------------------------------------------------------- cookie store

const double kNow = 1700000000000.0;
const char kCookieFile[] = "HTTPCookieStore.cpp";
const char kLocalUrlLine[] = "HTTPCookieStore::GetHostAndPortFromUrl - Failed to allocate localUrl";
const char kIsZeroLine[] =
    "HTTPStackCommon::GetHostAndPortFromUrl - Port '0', or  hostNameBufSizeRequested '0' or "
    "relativePathBufSizeRequested '0'is zero";

class FixedClock : public StreamSourceUTCClock {
  public:
    double GetUTCTimeInMsec() override { return m_now; }
    void Set(double now) { m_now = now; }

  private:
    double m_now = kNow;
};

// A store on a fixed clock, with the client's calling patterns.
struct Jar {
    FixedClock clock;
    HTTPCookieMgr store;

    Jar() { store.SetTimeSource(&clock); }

    bool Store(const char* text, const char* url, bool raw = false) {
        std::string copy = text;
        return store.StoreCookie(&copy[0], url, raw);
    }

    // The header value through a size query and a fill, or "(none)".
    std::string Header(const char* url, bool raw = false) {
        std::string u = url != nullptr ? url : "";
        char* pUrl = url != nullptr ? &u[0] : nullptr;
        size_t nameSize = 0;
        size_t valueSize = 0;
        if (!store.GetCookies(pUrl, nullptr, nameSize, nullptr, valueSize, raw)) {
            return "(none)";
        }
        std::vector<char> value(valueSize);
        char name[8];
        if (!store.GetCookies(pUrl, name, nameSize, value.data(), valueSize, raw)) {
            return "(none)";
        }
        return value.data();
    }
};

const char kSiteUrl[] = "http://a.example.com/d/x";

// The site with its port written "+80": only the exported splitter reads
// that, through its two calls, each on its own copy of the URL.
const char kSignedPortUrl[] = "http://a.example.com:+80/d/x";

void SweepIntakeReplacingAnOlderCookie(const char* url, const std::vector<Texts>& expected) {
    const long points = Sweep(std::string("cookie intake for ") + url, [&](FailurePoint& point) {
        Jar jar;
        ASSERT_TRUE(jar.Store("other=1", url));
        ASSERT_TRUE(jar.Store("a=0; Domain=example.com", url));
        point.Arm();
        const bool added = jar.Store("a=1; Domain=example.com", url);
        if (!point.Met()) {
            EXPECT_TRUE(added);
            EXPECT_EQ(jar.Header(kSiteUrl), "other=1; a=1");
            return;
        }
        EXPECT_FALSE(added);
        ASSERT_LE(point.nth(), static_cast<long>(expected.size()));
        EXPECT_EQ(LinesFrom(kCookieFile), expected[point.nth() - 1]);
        // The older cookie is gone only once the new one was about to be made.
        const bool replaced = point.nth() == static_cast<long>(expected.size());
        EXPECT_EQ(testplatform::LiveBlocks(), replaced ? 1 : 2);
        EXPECT_EQ(jar.Header(kSiteUrl), replaced ? "other=1" : "other=1; a=0");
        EXPECT_TRUE(jar.Store("a=2; Domain=example.com", url));
        EXPECT_EQ(jar.Header(kSiteUrl), "other=1; a=2");
    });
    EXPECT_EQ(points, static_cast<long>(expected.size()));
}

TEST(AllocationSweep, CookieIntakeReplacingAnOlderCookie) {
    // Working copy, host, path, cookie block.
    SweepIntakeReplacingAnOlderCookie(
        kSiteUrl, {{},
                   {"CookieStore: Discard Cookie a for allocation faliure"},
                   {"CookieStore: Discard Cookie a for allocation faliure"},
                   {"CookieStore: Superdedes Cookie a",
                    "CookieStore: Discard Cookie a for allocation faliure, path /d/"}});
    // Working copy; the negotiation's size-pass copy, host, path and
    // fill-pass copy; host, path, cookie block.
    SweepIntakeReplacingAnOlderCookie(
        kSignedPortUrl,
        {{},
         {kLocalUrlLine, kIsZeroLine},
         {"CookieStore: Discard Cookie a for allocation faliure"},
         {"CookieStore: Discard Cookie a for allocation faliure"},
         {kLocalUrlLine, kIsZeroLine, "CookieStore: Discard Cookie a for URL Parse"},
         {"CookieStore: Discard Cookie a for allocation faliure"},
         {"CookieStore: Discard Cookie a for allocation faliure"},
         {"CookieStore: Superdedes Cookie a",
          "CookieStore: Discard Cookie a for allocation faliure, path /d/"}});
}

TEST(AllocationSweep, RawCookieIntakeWithoutUrl) {
    const long points = Sweep("raw cookie intake", [](FailurePoint& point) {
        Jar jar;
        ASSERT_TRUE(jar.Store("k=1; Path=/p", nullptr, true));
        point.Arm();
        const bool added = jar.Store("r=2; Secure", nullptr, true);
        if (!point.Met()) {
            EXPECT_TRUE(added);
            EXPECT_EQ(jar.Header(nullptr, true), "k=1; Path=/p; r=2; Secure");
            return;
        }
        EXPECT_FALSE(added);
        EXPECT_EQ(LinesFrom(kCookieFile),
                  point.nth() == 1
                      ? Texts{}
                      : Texts{"CookieStore: Discard Cookie r for allocation faliure, path "});
        EXPECT_EQ(jar.Header(nullptr, true), "k=1; Path=/p");
    });
    EXPECT_EQ(points, 2);  // working copy, cookie block
}

// A store holding a=1 and b=2 for kSiteUrl and, newest, x that expired.
void FillWithAnExpiredCookie(Jar& jar) {
    ASSERT_TRUE(jar.Store("a=1", kSiteUrl));
    ASSERT_TRUE(jar.Store("b=2", kSiteUrl));
    ASSERT_TRUE(jar.Store("x=9; Max-Age=1", kSiteUrl));
    jar.clock.Set(kNow + 5000);
}

const char kExpiredLine[] = "CookieStore: Delete Expired Cookie x, Value (hidden)";

// Header assembly and the match against a URL read the request URL in
// place: they allocate nothing, so no allocation failure can change them.
TEST(AllocationSweep, CookieHeaderAndMatchAllocateNothing) {
    testplatform::Reset();
    Jar jar;
    FillWithAnExpiredCookie(jar);
    testplatform::ClearLogs();
    char url[sizeof(kSiteUrl)];
    std::memcpy(url, kSiteUrl, sizeof(kSiteUrl));
    const long before = testplatform::AllocationCalls();
    size_t nameSize = 0;
    size_t valueSize = 0;
    EXPECT_TRUE(jar.store.GetCookies(url, nullptr, nameSize, nullptr, valueSize, false));
    EXPECT_EQ(valueSize, 9u);
    char value[32] = "#";
    valueSize = sizeof(value);
    EXPECT_TRUE(jar.store.GetCookies(url, nullptr, nameSize, value, valueSize, false));
    EXPECT_STREQ(value, "a=1; b=2");
    EXPECT_TRUE(HTTPCookieMgr::IsCookieValidForURL(cookietest::Head(jar.store), url));
    EXPECT_EQ(testplatform::AllocationCalls(), before);
    EXPECT_EQ(LinesFrom(kCookieFile), Texts{kExpiredLine});
}

TEST(AllocationSweep, CookieUrlSplitter) {
    const long points = Sweep("cookie URL splitter", [](FailurePoint& point) {
        size_t hostSize = 99;
        size_t pathSize = 99;
        unsigned short port = 99;
        char host[32] = "#";
        char path[32] = "#";
        point.Arm();
        const bool split = HTTPCookieMgr::GetUrlHostPortRelativePath(
            kSiteUrl, std::strlen(kSiteUrl), host, sizeof(host), hostSize, port, path, sizeof(path),
            pathSize);
        if (!point.Met()) {
            EXPECT_TRUE(split);
            EXPECT_STREQ(host, "a.example.com");
            EXPECT_STREQ(path, "/d/x");
            return;
        }
        EXPECT_FALSE(split);
        EXPECT_EQ(LinesFrom(kCookieFile), (Texts{kLocalUrlLine, kIsZeroLine}));
        EXPECT_EQ(hostSize, 0u);
        EXPECT_EQ(pathSize, 0u);
        EXPECT_EQ(port, 0u);
        EXPECT_STREQ(host, "#");
        EXPECT_STREQ(path, "#");
    });
    EXPECT_EQ(points, 1);  // the working copy of the URL
}

// ---------------------------------------------------------------- URL

const char kUrlText[] = "http://host.example:8080/clip/a.mpd";

// After a failed copy the URL is null, reports no memory, answers its
// getters as for no text, and takes the next text.
void ExpectNullAfterNoMemory(URL& url) {
    EXPECT_EQ(url.GetErrorCode(), URL::URL_NO_MEMORY);
    EXPECT_TRUE(url.IsNull());
    EXPECT_EQ(url.GetUrlLength(), 0u);
    char host[32];
    EXPECT_EQ(url.GetHost(host, sizeof(host)), URL::URL_NO_TEXT);
    EXPECT_FALSE(url == kUrlText);
    url = kUrlText;
    EXPECT_EQ(url.GetErrorCode(), URL::URL_OK);
    EXPECT_TRUE(url == kUrlText);
}

TEST(AllocationSweep, UrlConstructionAndAssignment) {
    struct Operation {
        const char* name;
        // Builds what the operation needs, arms `point` and runs it on `url`,
        // leaving the result in `url`.
        std::function<void(FailurePoint&, std::unique_ptr<URL>&)> run;
    };
    const Operation operations[] = {
        {"URL from text",
         [](FailurePoint& point, std::unique_ptr<URL>& url) {
             point.Arm();
             url.reset(new URL(kUrlText));
         }},
        {"URL copy",
         [](FailurePoint& point, std::unique_ptr<URL>& url) {
             const URL from(kUrlText);
             point.Arm();
             url.reset(new URL(from));
         }},
        {"URL of a length",
         [](FailurePoint& point, std::unique_ptr<URL>& url) {
             point.Arm();
             url.reset(new URL(static_cast<unsigned>(sizeof(kUrlText))));
             if (!point.Met()) {
                 EXPECT_TRUE(url->IsEmpty());
                 EXPECT_FALSE(url->IsNull());
                 std::memcpy(url->GetUrlBuffer(), kUrlText, sizeof(kUrlText));
                 *url = static_cast<const char*>(*url);  // takes up the text written in
             }
         }},
        {"URL assignment of a URL",
         [](FailurePoint& point, std::unique_ptr<URL>& url) {
             const URL from(kUrlText);
             url.reset(new URL("http://h/x"));
             point.Arm();
             *url = from;
         }},
        {"URL assignment of a longer text",
         [](FailurePoint& point, std::unique_ptr<URL>& url) {
             url.reset(new URL("http://h/x"));
             point.Arm();
             *url = kUrlText;
         }},
        {"URL assignment of a text in its own block",
         [](FailurePoint& point, std::unique_ptr<URL>& url) {
             url.reset(new URL(static_cast<unsigned>(sizeof(kUrlText))));
             std::memcpy(url->GetUrlBuffer(), kUrlText, sizeof(kUrlText));
             point.Arm();
             *url = url->GetUrlBuffer();
         }},
    };
    for (const Operation& operation : operations) {
        const long points = Sweep(operation.name, [&](FailurePoint& point) {
            std::unique_ptr<URL> url;
            operation.run(point, url);
            ASSERT_NE(url, nullptr);
            if (point.Met()) {
                ExpectNullAfterNoMemory(*url);
            } else {
                EXPECT_EQ(url->GetErrorCode(), URL::URL_OK);
                EXPECT_TRUE(*url == kUrlText);
                EXPECT_EQ(url->GetUrlLength(), sizeof(kUrlText) - 1);
            }
        });
        EXPECT_EQ(points, 1) << operation.name;  // one block per URL
    }
}

// ---------------------------------------------------------------- scheduler

struct Counts {
    int calls = 0;
    int destroyed = 0;
};

int CountCall(void* counts) {
    ++static_cast<Counts*>(counts)->calls;
    return 0;
}

class OwnedParam : public SchedulerTaskParamBase {
  public:
    explicit OwnedParam(Counts& counts) : m_counts(counts) {}
    ~OwnedParam() override { ++m_counts.destroyed; }

  private:
    Counts& m_counts;
};

TEST(AllocationSweep, SchedulerTasksBeyondThePool) {
    const int kBeyond = 4;
    const long points = Sweep("scheduler tasks beyond 20", [&](FailurePoint& point) {
        Counts pool;
        Counts owned;
        int result = -1;
        Scheduler sch(result);
        ASSERT_EQ(result, 0);
        for (int i = 0; i < Scheduler::kPoolSize; ++i) {
            ASSERT_NE(0, sch.AddTask(CountCall, &pool, false, false));
        }
        // Each heap task owns a parameter; the one refused stays the caller's.
        std::vector<int> ids;
        std::vector<OwnedParam*> refused;
        point.Arm();
        for (int i = 0; i < kBeyond; ++i) {
            OwnedParam* param = new OwnedParam(owned);
            const int id = sch.AddTask([](void*) { return 0; },
                                       static_cast<SchedulerTaskParamBase*>(param), true, false);
            if (id == 0) {
                refused.push_back(param);
            } else {
                ids.push_back(id);
            }
        }
        const bool met = point.Met();
        EXPECT_EQ(refused.size(), met ? 1u : 0u);
        // Ids run on without a gap: a refused addition takes none.
        for (size_t i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(ids[i], Scheduler::kPoolSize + 1 + static_cast<int>(i));
        }
        if (met) {
            const int count = Scheduler::kPoolSize + static_cast<int>(point.nth()) - 1;
            Texts failures;
            for (const std::string& line : LinesFrom("Scheduler.cpp")) {
                if (line.rfind("Failed", 0) == 0) {
                    failures.push_back(line);
                }
            }
            EXPECT_EQ(failures, (Texts{"Failed to add a new task. Total No of tasks: " +
                                       std::to_string(count) + ", sch " + Pointer(&sch)}));
        }
        EXPECT_EQ(testplatform::LiveBlocks(), static_cast<long>(ids.size()));
        sch.RunTasks();
        EXPECT_EQ(pool.calls, Scheduler::kPoolSize);
        sch.Stop(true);
        EXPECT_EQ(sch.Start(), 1);
        EXPECT_EQ(owned.destroyed, static_cast<int>(ids.size()));
        for (OwnedParam* param : refused) {
            delete param;
        }
    });
    EXPECT_EQ(points, kBeyond);
}

}  // namespace
