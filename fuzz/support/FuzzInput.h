#ifndef STREAMUTILS_FUZZ_FUZZINPUT_H
#define STREAMUTILS_FUZZ_FUZZINPUT_H

// Reads a fuzzer's input as a stream of choices and texts. Every read is
// defined past the end (zeros and empty texts), so a target never has to
// check how much is left before it asks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

class Input {
  public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_size == 0; }
    size_t Left() const { return m_size; }

    uint8_t Byte() {
        if (m_size == 0)
            return 0;
        --m_size;
        return *m_data++;
    }

    uint32_t U32() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | Byte();
        return value;
    }

    // Up to `maxLength` bytes, stopping early at a NUL (consumed) or the
    // end, so a seed file reads as NUL-separated texts.
    std::string Text(size_t maxLength) {
        std::string text;
        while (m_size > 0 && text.size() < maxLength) {
            const char c = static_cast<char>(Byte());
            if (c == '\0')
                break;
            text.push_back(c);
        }
        return text;
    }

    // Everything that is left.
    std::string Rest() {
        std::string text(reinterpret_cast<const char*>(m_data), m_size);
        m_data += m_size;
        m_size = 0;
        return text;
    }

  private:
    const uint8_t* m_data;
    size_t m_size;
};

// Stops the run with a message: the fuzzer keeps the input as a finding.
[[noreturn]] inline void Fail(const char* target, const char* what) {
    fprintf(stderr, "%s: %s\n", target, what);
    abort();
}

}  // namespace fuzz

#endif
