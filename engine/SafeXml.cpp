/*
 * Decides whether a block of bytes may go to juce::parseXML, and passes it on only then. The text
 * is cut at its first zero byte, freed of a byte order mark and checked as UTF-8; one forward walk
 * then judges the markup, and a file read can be put in front of all that. The walk builds
 * nothing: it keeps a cursor, which the skip helpers move, and a count of open elements. It turns
 * down forms it cannot follow and nesting that is too deep, and leaves other mistakes, such as an
 * end tag of the wrong name, to the parser.
 */
#include "SafeXml.h"

#include "platform/RegularFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
    // Good for one walk: the cursor only moves forward and is not set back, so a second call would
    // go on where the first stopped.
    class PlainXmlCheck
    {
    public:
        PlainXmlCheck (const char* text, size_t length) : p (text), end (text + length) {}

        // True when the parser will nest no deeper than maxDepth elements.
        bool nestsWithin (int maxDepth)
        {
            // Elements opened and not yet closed. A root holding one empty child takes it through
            // 1, 2, 1 and 0; at 0 the walk ends, so what follows the root is not looked at.
            int depth = 0;

            while (p < end)
            {
                if (*p != '<')
                {
                    if (*p == '&')
                    {
                        // Inside an element skipEntity has to move the cursor, as nothing else on
                        // this path does; a bare ampersand therefore ends the walk.
                        if (depth == 0 || ! skipEntity())
                            return false;
                    }
                    else if (depth == 0 && ! isSpace (*p))
                    {
                        return false;
                    }
                    else
                    {
                        ++p;
                    }

                    continue;
                }

                // The parser looks for a comment's or an instruction's end
                // behind its opening: "<!-->" and "<?>" close nothing.
                if (startsWith ("<!--"))
                {
                    p += 4;

                    // A comment without an end swallows the rest of the text. No element can open
                    // behind it, so the depth is settled.
                    if (! skipPast ("-->"))
                        return true;
                }
                else if (startsWith ("<?"))
                {
                    // Inside an element the parser loops for ever on one.
                    if (depth > 0)
                        return false;

                    p += 2;

                    if (! skipPast ("?>"))
                        return true;
                }
                else if (startsWith ("<![CDATA["))
                {
                    if (depth == 0)
                        return false;

                    // The search may start at the opening itself, which does not contain the
                    // closing brackets.
                    if (! skipPast ("]]>"))
                        return true;
                }
                else if (startsWith ("</"))
                {
                    if (depth == 0)
                        return false;

                    // The order matters: without a closing bracket the text has run out and the
                    // depth no longer counts; otherwise the end tag takes one level off, and
                    // closing the root ends the walk.
                    if (! skipPast (">") || --depth == 0)
                        return true;
                }
                else
                {
                    ++p;

                    // Counted before the tag is read, so an empty element counts as a level too:
                    // with a limit of 16, a seventeenth level is refused even if it closes itself
                    // at once.
                    if (++depth > maxDepth)
                        return false;

                    switch (readTag())
                    {
                        case Tag::opened:  break;
                        case Tag::closed:  if (--depth == 0) return true; break;
                        case Tag::ended:   return true;
                        case Tag::refused: return false;
                    }
                }
            }

            return true;
        }

    private:
        // What readTag met: a start tag that leaves its element open, one that closes itself, the
        // end of the text inside the tag, or a form that is not accepted.
        enum class Tag { opened, closed, ended, refused };

        const char* p;
        const char* const end;

        static bool isSpace (char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }
        static bool isDigit (char c) noexcept  { return c >= '0' && c <= '9'; }
        static bool isLetter (char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

        static bool isHexDigit (char c) noexcept
        {
            return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        }

        // Names outside ASCII are refused: where the parser ends such a
        // name depends on its idea of letters.
        static bool isNameChar (char c) noexcept
        {
            return isDigit (c) || isLetter (c) || c == '_' || c == '-' || c == ':' || c == '.';
        }

        // The text is folded to lower case but s is not, so s must be given in lower case.
        bool startsWithIgnoringCase (const char* s) const noexcept
        {
            const auto n = std::strlen (s);

            if ((size_t) (end - p) < n)
                return false;

            for (size_t i = 0; i < n; ++i)
                if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) p[i]) != (juce::juce_wchar) s[i])
                    return false;

            return true;
        }

        bool startsWith (const char* s) const noexcept
        {
            const auto n = std::strlen (s);
            return (size_t) (end - p) >= n && std::memcmp (p, s, n) == 0;
        }

        // A failed search leaves the cursor at the end of the text, so no caller can go on from a
        // half-read piece.
        bool skipPast (const char* s) noexcept
        {
            const auto n = std::strlen (s);

            for (auto* q = p; (size_t) (end - q) >= n; ++q)
            {
                if (std::memcmp (q, s, n) == 0)
                {
                    p = q + n;
                    return true;
                }
            }

            p = end;
            return false;
        }

        void skipSpace() noexcept
        {
            while (p < end && isSpace (*p))
                ++p;
        }

        // A name must start as XML says; the parser takes more, but then
        // asserts on what it made.
        bool skipName() noexcept
        {
            if (p >= end || ! (isLetter (*p) || *p == '_' || *p == ':'))
                return false;

            while (p < end && isNameChar (*p))
                ++p;

            return true;
        }

        // Reads the whole run of digits before judging its length, leading zeros included: with 8
        // allowed, 000000041 has nine digits and fails although its value is small.
        bool skipDigits (int maxDigits, bool hex) noexcept
        {
            int n = 0;

            while (p < end && (hex ? isHexDigit (*p) : isDigit (*p)))
            {
                ++p;
                ++n;
            }

            return n > 0 && n <= maxDigits;
        }

        // Only the forms the parser reads up to their own semicolon.
        bool skipEntity() noexcept
        {
            ++p;

            // The names carry their semicolon, so "&amp" without one matches nothing here and
            // fails at the test for '#' below.
            for (auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            {
                if (startsWithIgnoringCase (name))
                {
                    p += std::strlen (name);
                    return true;
                }
            }

            if (p >= end || *p != '#')
                return false;

            ++p;
            const bool hex = p < end && (*p == 'x' || *p == 'X');

            if (hex)
                ++p;

            if (! skipDigits (hex ? 8 : 12, hex) || p >= end || *p != ';')
                return false;

            ++p;
            return true;
        }

        // Starts on the opening quote, and only the same character ends the value: an apostrophe
        // between double quotes is plain content. If the text runs out first this is still true,
        // and readTag then reports the end.
        bool skipQuoted() noexcept
        {
            const auto quote = *p++;

            while (p < end)
            {
                if (*p == quote)
                {
                    ++p;
                    return true;
                }

                if (*p == '&')
                {
                    if (! skipEntity())
                        return false;
                }
                else
                {
                    ++p;
                }
            }

            return true;
        }

        // From behind the '<' to behind the tag's end.
        Tag readTag() noexcept
        {
            if (! skipName())
                return Tag::refused;

            for (;;)
            {
                skipSpace();

                if (p >= end)
                    return Tag::ended;

                if (*p == '>')
                {
                    ++p;
                    return Tag::opened;
                }

                // A slash not followed by the closing bracket falls through to skipName, which
                // refuses it.
                if (*p == '/' && p + 1 < end && p[1] == '>')
                {
                    p += 2;
                    return Tag::closed;
                }

                if (! skipName())
                    return Tag::refused;

                skipSpace();

                // An attribute must have a value, so a bare name is refused, also when the text
                // breaks off right behind it.
                if (p >= end || *p != '=')
                    return Tag::refused;

                ++p;
                skipSpace();

                if (p >= end || (*p != '"' && *p != '\''))
                    return Tag::refused;

                if (! skipQuoted())
                    return Tag::refused;
            }
        }
    };

    // Our documents nest four deep at most.
    constexpr int maxElementDepth = 16;
}

namespace SafeXml
{
    std::unique_ptr<juce::XmlElement> parse (const void* data, size_t size)
    {
        // The calls below take the length as an int, so a larger size must not reach their casts.
        if (data == nullptr || size > (size_t) std::numeric_limits<int>::max())
            return {};

        auto* text = static_cast<const char*> (data);

        // The parser stops at a zero byte, and so does everything here.
        size = (size_t) (std::find (text, text + size, '\0') - text);

        // The length is tested first because the mark is three bytes long and the test for it
        // reads all three.
        if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (text))
        {
            text += 3;
            size -= 3;
        }

        // The size is 0 here for empty input, for a lone byte order mark and for text that begins
        // with a zero byte. The UTF-8 test comes before the walk, which looks at single bytes and
        // knows nothing of sequences.
        if (size == 0 || ! juce::CharPointer_UTF8::isValidString (text, (int) size)
             || ! PlainXmlCheck (text, size).nestsWithin (maxElementDepth))
            return {};

        // The parser can still return null for text that passed the walk.
        return juce::parseXML (juce::String::fromUTF8 (text, (int) size));
    }

    std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, juce::String* reason)
    {
        juce::MemoryBlock bytes;
        juce::String why;
        std::unique_ptr<juce::XmlElement> element;

        if (RegularFile::read (file, bytes, why))
            if (element = parse (bytes.getData(), bytes.getSize()); element == nullptr)
                why = notXmlReason;

        // Written on success as well, so a reason from an earlier call does not linger in the
        // caller's string.
        if (reason != nullptr)
            *reason = why;

        return element;
    }
}
