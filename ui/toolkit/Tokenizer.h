#pragma once
// Cuts an 8-bit text into tokens at any of a set of delimiter characters and
// reads them in turn as text, numbers or booleans, each with a default for a
// missing or unreadable token. Numbers never depend on the process locale.

#include <string>
#include <string_view>

namespace corvane {

class CTokenizer {
public:
    CTokenizer(std::string text, std::string delimiters);
    virtual ~CTokenizer() = default;

    // Up to the next delimiter, which is consumed; at the end of the text
    // whatever was collected, possibly nothing.
    virtual std::string NextTokenRaw();
    // The default only when nothing is left; an empty token between two
    // delimiters is an empty string. A quoted token is the text between the
    // next pair of double quotes, delimiters inside being ordinary characters.
    virtual std::string NextToken(bool quoted = false, const std::string& defaultValue = {});
    virtual int NextInt(int defaultValue);
    virtual long NextLong(long defaultValue);
    // A "," reads as a decimal point.
    virtual float NextFloat(float defaultValue);
    virtual double NextDouble(double defaultValue);
    // Any number: non-zero is true; else "true"/"false" in any case.
    virtual bool NextBool(bool defaultValue);
    virtual bool HasMoreTokens() const;
    virtual void SetDelimiters(std::string delimiters);
    virtual void SetText(std::string text);

    size_t Position() const { return position_; }

private:
    bool IsDelimiter(char c) const;
    void SkipPastDelimiter();
    std::string NextNumberToken(bool decimalComma);

    std::string text_;
    std::string delimiters_;
    size_t position_ = 0;
};

}  // namespace corvane
