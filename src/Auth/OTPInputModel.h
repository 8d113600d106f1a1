#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Auth/OTPViewDelegate.h"

// How the row of one-character code fields behaves, without the views: the
// field with tag i (1 to maximumDigits) holds the code's i-th character. The
// view hands each field event in and applies the returned focus change;
// typing moves on, backspace in an empty field moves back, a pasted or
// auto-filled code spreads over the fields. A "character" is what a person
// sees as one (an extended grapheme cluster).
class OTPInputModel {
public:
    // What the view does after an event.
    struct Effect {
        std::optional<int> focus;  // the tag that becomes first responder
        bool endEditing = false;   // the keyboard closes
        bool operator==(const Effect&) const = default;
    };

    // maximumDigits below 1 is taken as 1.
    explicit OTPInputModel(int maximumDigits = 4);

    int maximumDigits() const { return static_cast<int>(fields_.size()); }
    // The text of the field with tag; "" for a tag that names no field.
    std::string text(int tag) const;
    // From the first collection on the fields offer the decimal pad.
    bool usesDecimalPad() const { return usesDecimalPad_; }

    std::weak_ptr<OTPViewDelegate> delegate;

    // A field's change check for replacement (the system's own change is
    // always refused; this is what happens instead). An empty replacement is
    // a deletion; one character is typed into the field (a single-field row
    // takes this path too); exactly maximumDigits characters are a pasted
    // code; any other length enters nothing.
    Effect change(int tag, const std::string& replacement);
    // The field's backward delete: a character is removed and the focus
    // stays; an empty field hands the focus to the previous one.
    Effect deleteBackward(int tag);
    // Editing events of the first field: a whole code auto-filled there is
    // spread over the fields, reporting nothing.
    void firstFieldChanged(const std::string& text);
    void editingBegan();
    // Joins the fields and reports a whole code or an incomplete one.
    void collectCode();

private:
    bool isField(int tag) const { return tag >= 1 && tag <= maximumDigits(); }
    void spread(const std::vector<std::string>& characters);

    std::vector<std::string> fields_;
    bool usesDecimalPad_ = false;
};
