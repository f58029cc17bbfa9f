/*
 * Turns memory blocks into the framework's counted base-64 text and back. Decoding parses the
 * count, holds the number of digits against it and looks up each digit, and only then hands the
 * text to the framework's decoder.
 */
#include "Base64Text.h"

namespace Base64Text
{
    namespace
    {
        constexpr const char* digitTable = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
        constexpr int maxCountDigits = 10;

        bool isTableDigit (char c) noexcept
        {
            // strchr also finds the string's terminating zero, so a zero byte has to be ruled out
            // first.
            return c != 0 && std::strchr (digitTable, c) != nullptr;
        }
    }

    juce::String encode (const juce::MemoryBlock& block)
    {
        return block.toBase64Encoding();
    }

    bool decode (const juce::String& text, juce::MemoryBlock& out)
    {
        out.reset();

        // Every valid character is ASCII, so the UTF-8 bytes can be checked
        // one by one; any other byte fails the table check.
        const char* const start = text.toRawUTF8();
        const auto length = std::strlen (start);
        const char* p = start;

        juce::int64 count = 0;

        while (*p >= '0' && *p <= '9')
        {
            // Tested before the multiplication: ten digits give at most 9999999999, which fits the
            // 64-bit count.
            if (p - start >= maxCountDigits)
                return false;

            count = count * 10 + (*p - '0');
            ++p;
        }

        if (p == start || *p != '.' || count > std::numeric_limits<juce::int32>::max())
            return false;

        const auto* digits = p + 1;
        const auto numDigits = (juce::int64) (start + length - digits);

        // The bits rounded up to whole six-bit digits: 4 bytes are 32 bits, so (32 + 5) / 6 = 6
        // digits; "0." needs none.
        if (numDigits != (count * 8 + 5) / 6)
            return false;

        for (auto* d = digits; *d != 0; ++d)
            if (! isTableDigit (*d))
                return false;

        if (! out.fromBase64Encoding (text) || (juce::int64) out.getSize() != count)
        {
            out.reset();
            return false;
        }

        return true;
    }
}
