// Interposes the platform functions that tests need to steer and forwards
// the rest of each call to the POSIX platform found after this program in
// the load order.
#include "TestPlatform.h"

#include <android/log.h>
#include <dlfcn.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <regex>

namespace {

template <typename Fn>
Fn Next(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) {
        fprintf(stderr, "test platform: no platform function %s\n", name);
        abort();
    }
    return reinterpret_cast<Fn>(symbol);
}

#define FORWARD(name) static const auto real = Next<decltype(&name)>(#name)

struct State {
    std::atomic<long> failAt{0};  // 0: no failure planned
    std::atomic<bool> failOnward{false};
    std::atomic<long> calls{0};
    std::atomic<long> live{0};
    std::atomic<long long> liveBytes{0};
    std::atomic<long> deletes{0};
    std::atomic<const void*> lastDeleted{nullptr};
    std::atomic<bool> failSection{false};
    std::atomic<bool> failSignalQ{false};
    std::atomic<bool> failSignal{false};
    std::atomic<bool> tickFixed{false};
    std::atomic<uint64_t> tick{0};
    std::atomic<bool> failTick{false};
    std::atomic<bool> failUTC{false};
    std::mutex mutex;  // guards the members below
    bool utcFixed = false;
    Tavik_Time_DateTime utc{};
    std::map<const void*, testplatform::SectionUse> sections;
    std::vector<testplatform::LogLine> logs;
    long entersToHook = 0;  // 0: no hook planned
    std::function<void()> enterHook;
    std::function<void(uint32_t)> waitHook;
};

State& S() {
    static State* state = new State;  // never destroyed: threads may log at exit
    return *state;
}

// The logger interface of this liblog version: data and text apart.
void CaptureLog(const __android_logger_data* data, const char* message) {
    testplatform::LogLine line;
    line.priority = data->priority;
    line.tag = data->tag != nullptr ? data->tag : "";
    line.text = message != nullptr ? message : "";
    std::lock_guard<std::mutex> hold(S().mutex);
    S().logs.push_back(std::move(line));
}

bool ShouldFailAllocation() {
    State& s = S();
    const long call = ++s.calls;
    const long at = s.failAt.load();
    if (at == 0 || call < at) {
        return false;
    }
    return call == at || s.failOnward.load();
}

}  // namespace

extern "C" {

void* Tavik_malloc(size_t size, const char* file, int line) {
    FORWARD(Tavik_malloc);
    if (ShouldFailAllocation()) {
        return nullptr;
    }
    void* block = real(size, file, line);
    if (block != nullptr) {
        ++S().live;
        S().liveBytes += static_cast<long long>(malloc_usable_size(block));
    }
    return block;
}

void Tavik_free(void* block, const char* file, int line) {
    FORWARD(Tavik_free);
    if (block != nullptr) {
        --S().live;
        S().liveBytes -= static_cast<long long>(malloc_usable_size(block));
    }
    real(block, file, line);
}

void Tavik_delete(void* object, const char* file, int line) {
    FORWARD(Tavik_delete);
    ++S().deletes;
    S().lastDeleted = object;
    real(object, file, line);
}

int Tavik_CriticalSection_Create(Tavik_CriticalSectionHandle* handle) {
    FORWARD(Tavik_CriticalSection_Create);
    if (S().failSection) {
        *handle = nullptr;
        return 1;
    }
    int rc = real(handle);
    if (rc == 0) {
        std::lock_guard<std::mutex> hold(S().mutex);
        S().sections[*handle] = testplatform::SectionUse{};
    }
    return rc;
}

int Tavik_CriticalSection_Enter(Tavik_CriticalSectionHandle handle) {
    FORWARD(Tavik_CriticalSection_Enter);
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> hold(S().mutex);
        if (S().entersToHook > 0 && --S().entersToHook == 0) {
            hook.swap(S().enterHook);
        }
    }
    if (hook) {
        hook();
    }
    int rc = real(handle);
    std::lock_guard<std::mutex> hold(S().mutex);
    ++S().sections[handle].enters;
    return rc;
}

int Tavik_CriticalSection_Leave(Tavik_CriticalSectionHandle handle) {
    FORWARD(Tavik_CriticalSection_Leave);
    {
        std::lock_guard<std::mutex> hold(S().mutex);
        ++S().sections[handle].leaves;
    }
    return real(handle);
}

int Tavik_CriticalSection_Release(Tavik_CriticalSectionHandle handle) {
    FORWARD(Tavik_CriticalSection_Release);
    if (handle != nullptr) {
        std::lock_guard<std::mutex> hold(S().mutex);
        S().sections[handle].released = true;
    }
    return real(handle);
}

int Tavik_SignalQ_Create(Tavik_SignalQHandle* signalQ) {
    FORWARD(Tavik_SignalQ_Create);
    if (S().failSignalQ) {
        *signalQ = nullptr;
        return 1;
    }
    return real(signalQ);
}

int Tavik_Signal_Create(Tavik_SignalQHandle signalQ, void* userValue, const uint32_t* userId,
                        Tavik_SignalHandle* signal) {
    FORWARD(Tavik_Signal_Create);
    if (S().failSignal) {
        *signal = nullptr;
        return 1;
    }
    return real(signalQ, userValue, userId, signal);
}

int Tavik_SignalQ_TimedWait(Tavik_SignalQHandle signalQ, uint32_t timeout, void** userValue,
                            uint32_t* userId) {
    FORWARD(Tavik_SignalQ_TimedWait);
    std::function<void(uint32_t)> hook;
    {
        std::lock_guard<std::mutex> hold(S().mutex);
        hook = S().waitHook;
    }
    if (hook) {
        hook(timeout);
    }
    return real(signalQ, timeout, userValue, userId);
}

int Tavik_Time_GetTime(uint64_t* now) {
    FORWARD(Tavik_Time_GetTime);
    if (S().failTick) {
        return 1;
    }
    if (S().tickFixed) {
        *now = S().tick;
        return 0;
    }
    return real(now);
}

int Tavik_Time_GetUTCTime(Tavik_Time_DateTime* dateTime) {
    FORWARD(Tavik_Time_GetUTCTime);
    if (S().failUTC) {
        return 1;
    }
    {
        std::lock_guard<std::mutex> hold(S().mutex);
        if (S().utcFixed) {
            *dateTime = S().utc;
            return 0;
        }
    }
    return real(dateTime);
}

}  // extern "C"

namespace testplatform {

void Reset() {
    State& s = S();
    s.failAt = 0;
    s.failOnward = false;
    s.calls = 0;
    s.live = 0;
    s.liveBytes = 0;
    s.deletes = 0;
    s.lastDeleted = nullptr;
    s.failSection = false;
    s.failSignalQ = false;
    s.failSignal = false;
    s.tickFixed = false;
    s.tick = 0;
    s.failTick = false;
    s.failUTC = false;
    {
        std::lock_guard<std::mutex> hold(s.mutex);
        s.utcFixed = false;
        s.utc = Tavik_Time_DateTime{};
        s.sections.clear();
        s.logs.clear();
        s.entersToHook = 0;
        s.enterHook = nullptr;
        s.waitHook = nullptr;
    }
    ResetLogMasks(0xffffffffu);
    __android_log_set_logger(CaptureLog);
}

void FailAllocation(long nth) {
    S().failOnward = false;
    S().failAt = S().calls + nth;
}

void FailAllocationsFrom(long nth) {
    S().failOnward = true;
    S().failAt = S().calls + nth;
}

long AllocationCalls() {
    return S().calls;
}
long LiveBlocks() {
    return S().live;
}

long long LiveBytes() {
    return S().liveBytes;
}
long DeleteCalls() {
    return S().deletes;
}
const void* LastDeleted() {
    return S().lastDeleted;
}

void FailCriticalSectionCreate(bool fail) {
    S().failSection = fail;
}
void FailSignalQCreate(bool fail) {
    S().failSignalQ = fail;
}
void FailSignalCreate(bool fail) {
    S().failSignal = fail;
}

SectionUse UseOf(Tavik_CriticalSectionHandle handle) {
    std::lock_guard<std::mutex> hold(S().mutex);
    auto found = S().sections.find(handle);
    return found == S().sections.end() ? SectionUse{} : found->second;
}

long LiveCriticalSections() {
    std::lock_guard<std::mutex> hold(S().mutex);
    long live = 0;
    for (const auto& entry : S().sections) {
        live += entry.second.released ? 0 : 1;
    }
    return live;
}

void BeforeEnter(long nth, std::function<void()> hook) {
    std::lock_guard<std::mutex> hold(S().mutex);
    S().entersToHook = nth;
    S().enterHook = std::move(hook);
}

void OnTimedWait(std::function<void(uint32_t timeout)> hook) {
    std::lock_guard<std::mutex> hold(S().mutex);
    S().waitHook = std::move(hook);
}

void SetTick(uint64_t tick) {
    S().tick = tick;
    S().tickFixed = true;
}

void SetUTC(const Tavik_Time_DateTime& now) {
    std::lock_guard<std::mutex> hold(S().mutex);
    S().utc = now;
    S().utcFixed = true;
}

void FailTickTime(bool fail) {
    S().failTick = fail;
}
void FailUTCTime(bool fail) {
    S().failUTC = fail;
}

std::vector<LogLine> Logs() {
    std::lock_guard<std::mutex> hold(S().mutex);
    return S().logs;
}

std::vector<std::string> LogTexts() {
    std::vector<std::string> texts;
    for (const LogLine& line : Logs()) {
        texts.push_back(line.text);
    }
    return texts;
}

void ClearLogs() {
    std::lock_guard<std::mutex> hold(S().mutex);
    S().logs.clear();
}

std::string TagFile(const std::string& tag) {
    static const std::regex form("^Tavik_OSAL: ([^/:]+):[0-9]+: $");
    std::smatch match;
    return std::regex_match(tag, match, form) ? match[1].str() : std::string();
}

}  // namespace testplatform
