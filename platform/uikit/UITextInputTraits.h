#pragma once

#include <string>

enum class UIKeyboardType { defaultType, asciiCapable, numbersAndPunctuation, URL, numberPad, phonePad, namePhonePad, emailAddress, decimalPad };
enum class UITextAutocapitalizationType { none, words, sentences, allCharacters };
enum class UITextAutocorrectionType { defaultType, no, yes };
enum class UITextSpellCheckingType { defaultType, no, yes };
enum class UITextSmartDashesType { defaultType, no, yes };
enum class UITextSmartQuotesType { defaultType, no, yes };
enum class UITextSmartInsertDeleteType { defaultType, no, yes };
enum class UIKeyboardAppearance { defaultAppearance, dark, light };
enum class UIReturnKeyType { defaultKey, go, next, done, search, send };

// What a text input holds, so the keyboard can offer to fill it (a mailed
// code, a card number); empty says nothing.
namespace UITextContentType {
inline constexpr const char* oneTimeCode = "one-time-code";
inline constexpr const char* creditCardNumber = "cc-number";
inline constexpr const char* emailAddress = "email";
}  // namespace UITextContentType

// How the keyboard behaves for a text input.
struct UITextInputTraits {
    UIKeyboardType keyboardType = UIKeyboardType::defaultType;
    UITextAutocapitalizationType autocapitalizationType = UITextAutocapitalizationType::sentences;
    UITextAutocorrectionType autocorrectionType = UITextAutocorrectionType::defaultType;
    UITextSpellCheckingType spellCheckingType = UITextSpellCheckingType::defaultType;
    UITextSmartDashesType smartDashesType = UITextSmartDashesType::defaultType;
    UITextSmartQuotesType smartQuotesType = UITextSmartQuotesType::defaultType;
    UITextSmartInsertDeleteType smartInsertDeleteType = UITextSmartInsertDeleteType::defaultType;
    UIKeyboardAppearance keyboardAppearance = UIKeyboardAppearance::defaultAppearance;
    UIReturnKeyType returnKeyType = UIReturnKeyType::defaultKey;
    bool isSecureTextEntry = false;
    std::string textContentType;
};

// A range of text in Unicode scalars.
struct NSRange {
    size_t location = 0;
    size_t length = 0;
    bool operator==(const NSRange&) const = default;
};
