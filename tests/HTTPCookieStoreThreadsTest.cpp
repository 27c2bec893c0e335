/*
 * Stress test of one cookie store shared by eight threads: four store cookies, three assemble
 * request headers, and one keeps exchanging the store's time source. The writers do a fixed number
 * of rounds; the others run until a stop flag is set after the writers are joined. Readers only
 * count bad results in an atomic, which the test asserts on after the joins. With the store at
 * rest, the test then walks its cookie list and checks one last header.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CookieStorePeer.h"
#include "HTTPCookieStore.h"
#include "StreamSourceClock.h"

namespace {

using cookietest::Cookie;
using cookietest::Head;
using cookietest::NameOf;

const int kWriters = 4;
const int kReaders = 3;
const int kRounds = 1500;
const int kNames = 6;

// Moves on by one millisecond at every reading, so Max-Age=0 cookies expire
// while other threads work.
class SteppingClock : public StreamSourceUTCClock {
  public:
    explicit SteppingClock(int64_t start) : m_now(start) {}
    // fetch_add returns the value before the increment, so the first reading is the start itself,
    // and no two threads get the same reading from one clock.
    double GetUTCTimeInMsec() override { return static_cast<double>(m_now.fetch_add(1)); }

  private:
    std::atomic<int64_t> m_now;
};

std::string SetCookieText(int writer, int round) {
    static const char* const kAttributes[] = {"",
                                              "; Max-Age=0",
                                              "; Max-Age=-1",
                                              "; Domain=example.com",
                                              "; Path=/",
                                              "; Max-Age=3600",
                                              "; Expires=Wed, 09 Jun 2021 10:18:14 GMT"};
    const int kinds = static_cast<int>(sizeof(kAttributes) / sizeof(kAttributes[0]));
    // Six names and seven attributes share no factor, so 42 rounds of one writer pair each name
    // with each attribute. Writer 1 in round 8 gives "k2=w1r8; Max-Age=-1", since 8 % 6 is 2 and
    // (8 + 1) % 7 is 2.
    return "k" + std::to_string(round % kNames) + "=w" + std::to_string(writer) + "r" +
           std::to_string(round) + kAttributes[(round + writer) % kinds];
}

// Names times domains (example.com, a.example.com) times paths (/p/, /).
const int kIdentitiesPerName = 4;

TEST(CookieStoreThreads, ConcurrentIntakeAssemblyAndClockChanges) {
    HTTPCookieMgr store;
    SteppingClock first(1700000000000);
    // Both clocks start alike but advance only when read, so a switch between them can move the
    // store's time backwards.
    SteppingClock second(1700000000000);
    store.SetTimeSource(&first);
    std::atomic<bool> stop{false};
    std::atomic<int> malformed{0};

    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&store, w] {
            for (int round = 0; round < kRounds; ++round) {
                std::string text = SetCookieText(w, round);
                const char* url =
                    round % 2 == 0 ? "http://example.com/p/x" : "http://a.example.com/p/x";
                store.StoreCookie(&text[0], url, false);
            }
        });
    }
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&store, &stop, &malformed, r] {
            while (!stop.load()) {
                char url[] = "http://a.example.com/p/y";
                size_t nameSize = 0;
                size_t valueSize = 0;
                const bool raw = r == 0;
                if (!store.GetCookies(url, nullptr, nameSize, nullptr, valueSize, raw)) {
                    continue;
                }
                // Cookies may expire or be replaced between the two calls;
                // the fill must still stay within what it is given.
                std::vector<char> value(valueSize + 1, '#');
                char name[7];
                if (store.GetCookies(url, name, nameSize, value.data(), valueSize, raw)) {
                    const size_t length = strlen(value.data());
                    // The byte past the reported size is a sentinel: a changed '#' means the fill
                    // ran over. The text must also leave room for its terminator, so its length
                    // stays below valueSize. The raw reader gets only these bounds checks.
                    if (value[valueSize] != '#' || length >= valueSize ||
                        (!raw &&
                         !cookietest::WellFormedHeader(value.data(), length + 1 == valueSize,
                                                       kNames, kIdentitiesPerName))) {
                        ++malformed;
                    }
                }
            }
        });
    }
    threads.emplace_back([&store, &first, &second, &stop] {
        for (int i = 0; !stop.load(); ++i) {
            store.SetTimeSource(i % 2 == 0 ? &second : &first);
            std::this_thread::yield();
        }
    });
    // The writers hold the first four places and end by themselves. The remaining threads loop
    // until stop is set, so joining them any earlier would never return.
    for (int w = 0; w < kWriters; ++w) {
        threads[static_cast<size_t>(w)].join();
    }
    stop = true;
    for (size_t i = kWriters; i < threads.size(); ++i) {
        threads[i].join();
    }
    EXPECT_EQ(malformed.load(), 0);

    // One more assembly removes whatever has expired; what is left holds no
    // two cookies of one identity and is what the header reports.
    char everyone[] = "http://a.example.com/p/";
    size_t nameSize = 0;
    size_t valueSize = 0;
    store.GetCookies(nullptr, nullptr, nameSize, nullptr, valueSize, true);
    size_t count = 0;
    for (Cookie* c = Head(store); c != nullptr; c = c->pNext, ++count) {
        EXPECT_FALSE((c->flags & HTTPCookieMgr::COOKIE_PERSISTENT) != 0 &&
                     c->expiryTime < 1700000000000.0)
            << NameOf(c);
    }
    EXPECT_EQ(cookietest::DuplicateIdentity(store), "");
    // Six names with four identities each allow at most 24 cookies, out of 6000 stores.
    EXPECT_LE(count, static_cast<size_t>(kNames * kIdentitiesPerName));
    EXPECT_GT(count, 0u);
    std::string last = "k0=wlast";
    // A cookie without attributes gives the header below something to report. No other thread runs
    // now, so the size from the first call must match the text plus its terminator exactly.
    ASSERT_TRUE(store.StoreCookie(&last[0], everyone, false));
    valueSize = 0;
    ASSERT_TRUE(store.GetCookies(everyone, nullptr, nameSize, nullptr, valueSize, false));
    std::vector<char> value(valueSize);
    ASSERT_TRUE(store.GetCookies(everyone, nullptr, nameSize, value.data(), valueSize, false));
    EXPECT_EQ(strlen(value.data()) + 1, valueSize);
    EXPECT_TRUE(cookietest::WellFormedHeader(value.data(), false, kNames, kIdentitiesPerName))
        << value.data();
}

}  // namespace
