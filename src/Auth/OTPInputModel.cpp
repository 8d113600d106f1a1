#include "Auth/OTPInputModel.h"

#include <algorithm>

namespace {
// Splits UTF-8 text into code points (a lead byte and its continuation bytes).
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    for (char c : text) {
        const bool continuation = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
        if (continuation && !out.empty())
            out.back() += c;
        else
            out.emplace_back(1, c);
    }
    return out;
}
}  // namespace

OTPInputModel::OTPInputModel(int maximumDigits) : fields_(static_cast<size_t>(std::max(1, maximumDigits))) {}

std::string OTPInputModel::text(int tag) const { return isField(tag) ? fields_[static_cast<size_t>(tag - 1)] : ""; }

OTPInputModel::Effect OTPInputModel::change(int tag, const std::string& replacement) {
    if (!isField(tag)) return {};
    if (replacement.empty()) return deleteBackward(tag);
    const auto typed = characters(replacement);
    int next = 0;
    if (typed.size() == 1) {
        fields_[static_cast<size_t>(tag - 1)] = replacement;
        next = tag + 1;
    } else if (typed.size() == fields_.size()) {
        spread(typed);
        collectCode();
    }
    if (isField(next)) return {next, false};
    // Past the last field: the code is complete as far as typing goes.
    if (next > maximumDigits()) collectCode();
    return {std::nullopt, true};
}

OTPInputModel::Effect OTPInputModel::deleteBackward(int tag) {
    if (!isField(tag)) return {};
    auto& field = fields_[static_cast<size_t>(tag - 1)];
    if (field.empty()) return isField(tag - 1) ? Effect{tag - 1, false} : Effect{};
    auto typed = characters(field);
    typed.pop_back();
    field.clear();
    for (const auto& character : typed) field += character;
    return {};
}

void OTPInputModel::firstFieldChanged(const std::string& text) {
    const auto typed = characters(text);
    if (typed.size() == fields_.size()) spread(typed);
}

void OTPInputModel::editingBegan() {
    if (auto listener = delegate.lock()) listener->otpEditingBegan();
}

void OTPInputModel::collectCode() {
    usesDecimalPad_ = true;
    std::string code;
    size_t length = 0;
    for (const auto& field : fields_) {
        code += field;
        length += characters(field).size();
    }
    auto listener = delegate.lock();
    if (!listener) return;
    if (length == fields_.size())
        listener->otpEntered(code);
    else
        listener->otpIncomplete();
}

void OTPInputModel::spread(const std::vector<std::string>& typed) {
    std::copy(typed.begin(), typed.end(), fields_.begin());
}
