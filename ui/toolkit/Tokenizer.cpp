#include "ui/toolkit/Tokenizer.h"

#include <algorithm>

#include "ui/model/TextUtil.h"
#include "ui/toolkit/NumberScan.h"

namespace corvane {

CTokenizer::CTokenizer(std::string text, std::string delimiters)
    : text_(std::move(text)), delimiters_(std::move(delimiters)) {}

bool CTokenizer::IsDelimiter(char c) const { return delimiters_.find(c) != std::string::npos; }

void CTokenizer::SkipPastDelimiter() {
    while (position_ < text_.size() && !IsDelimiter(text_[position_])) ++position_;
    if (position_ < text_.size()) ++position_;
}

std::string CTokenizer::NextTokenRaw() {
    size_t start = position_;
    while (position_ < text_.size() && !IsDelimiter(text_[position_])) ++position_;
    std::string token = text_.substr(start, position_ - start);
    if (position_ < text_.size()) ++position_;
    return token;
}

std::string CTokenizer::NextToken(bool quoted, const std::string& defaultValue) {
    if (position_ >= text_.size()) return defaultValue;
    if (!quoted) return NextTokenRaw();

    size_t open = text_.find('"', position_);
    if (open == std::string::npos) {
        position_ = text_.size();
        return {};
    }
    size_t close = text_.find('"', open + 1);
    if (close == std::string::npos) close = text_.size();
    std::string token = text_.substr(open + 1, close - open - 1);
    position_ = std::min(close + 1, text_.size());
    SkipPastDelimiter();
    return token;
}

std::string CTokenizer::NextNumberToken(bool decimalComma) {
    std::string token = NextTokenRaw();
    if (decimalComma) std::replace(token.begin(), token.end(), ',', '.');
    return token;
}

int CTokenizer::NextInt(int defaultValue) {
    return numberscan::ScanInt(NextNumberToken(false)).value_or(defaultValue);
}

long CTokenizer::NextLong(long defaultValue) {
    return numberscan::ScanLong(NextNumberToken(false)).value_or(defaultValue);
}

float CTokenizer::NextFloat(float defaultValue) {
    return numberscan::ScanFloat(NextNumberToken(true)).value_or(defaultValue);
}

double CTokenizer::NextDouble(double defaultValue) {
    return numberscan::ScanDouble(NextNumberToken(true)).value_or(defaultValue);
}

bool CTokenizer::NextBool(bool defaultValue) {
    std::string token = NextTokenRaw();
    if (auto number = numberscan::ScanInt(token)) return *number != 0;
    if (modeltext::EqualsNoCase(token, "true")) return true;
    if (modeltext::EqualsNoCase(token, "false")) return false;
    return defaultValue;
}

bool CTokenizer::HasMoreTokens() const { return position_ < text_.size(); }

void CTokenizer::SetDelimiters(std::string delimiters) { delimiters_ = std::move(delimiters); }

void CTokenizer::SetText(std::string text) {
    text_ = std::move(text);
    position_ = 0;
}

}  // namespace corvane
