/*
 * Keeps the code fields' texts in a vector indexed by tag minus one and turns each field event
 * into a focus change. change types, pastes or deletes; deleteBackward steps back; collectCode
 * joins the fields and reports to the weakly held delegate. The view calls these and then redraws
 * from text().
 */
#include "Auth/OTPInputModel.h"

#include <algorithm>

#include "uikit/CharacterBreaks.h"

// std::max keeps at least one field, so a count of 0 or below still builds a one-field row.
OTPInputModel::OTPInputModel(int maximumDigits) : fields_(static_cast<size_t>(std::max(1, maximumDigits))) {}

std::string OTPInputModel::text(int tag) const { return isField(tag) ? fields_[static_cast<size_t>(tag - 1)] : ""; }

OTPInputModel::Effect OTPInputModel::change(int tag, const std::string& replacement) {
    if (!isField(tag)) return {};
    if (replacement.empty()) return deleteBackward(tag);
    const auto typed = CharacterBreaks::characters(replacement);
    int next = 0;
    // One character replaces the field's whole text and moves the focus on: typing 7 in field 2 of
    // 4 focuses field 3.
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
    // An empty field moves the focus back one tag; field 1 has none before it, so nothing changes.
    if (field.empty()) return isField(tag - 1) ? Effect{tag - 1, false} : Effect{};
    field.erase(CharacterBreaks::lastCharacterStart(field));
    return {};
}

void OTPInputModel::firstFieldChanged(const std::string& text) {
    const auto typed = CharacterBreaks::characters(text);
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
        length += CharacterBreaks::characters(field).size();
    }
    auto listener = delegate.lock();
    if (!listener) return;
    if (length == fields_.size())
        listener->otpEntered(code);
    else
        listener->otpIncomplete();
}

void OTPInputModel::spread(const std::vector<std::string>& typed) {
    // Callers pass exactly fields_.size() characters, so every field is overwritten and nothing
    // past the end is written.
    std::copy(typed.begin(), typed.end(), fields_.begin());
}
