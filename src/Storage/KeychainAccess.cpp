#include "Storage/KeychainAccess.h"

#include "foundation/StandardOutput.h"
#include "keychain/Keychain.h"

namespace {
bool isUTF8(const Data& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::uint8_t lead = bytes[i];
        std::size_t extra;
        std::uint32_t point;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            point = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            point = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            point = lead & 0x07;
        } else {
            return false;
        }
        if (i + extra >= bytes.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            std::uint8_t next = bytes[i + k];
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not text.
        static const std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (point < smallest[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}
}  // namespace

std::optional<std::string> KeychainAccess::load(const std::string& account) {
    Data bytes;
    OSStatus status = Keychain::current()->copyMatching({account, std::nullopt}, bytes);
    if (status != errSecSuccess) {
        StandardOutput::print("Keychain: unable to load data - " + std::to_string(status));
        return std::nullopt;
    }
    if (!isUTF8(bytes)) {
        StandardOutput::print("Keychain: error parsing keychain result - 0");
        return std::nullopt;
    }
    return std::string(bytes.begin(), bytes.end());
}

void KeychainAccess::remove(const std::string& account) {
    OSStatus status = Keychain::current()->remove({account, std::nullopt});
    if (status == errSecSuccess)
        StandardOutput::print("Keychain: successfully deleted item");
    else
        StandardOutput::print("Keychain: unable to delete from keychain: " + std::to_string(status));
}

OSStatus KeychainAccess::save(const std::string& account, const std::string& value,
                              KeychainAccessibility accessibility) {
    Data bytes(value.begin(), value.end());
    auto store = Keychain::current();
    KeychainQuery query{account, std::nullopt};
    OSStatus status = store->update(query, bytes, accessibility);
    if (status == errSecSuccess) {
        StandardOutput::print("Keychain: value updated successfully");
        return status;
    }
    if (status != errSecItemNotFound) {
        StandardOutput::print("Keychain: value not updated - Error: " + std::to_string(status));
        return status;
    }
    status = store->add(query, bytes, accessibility);
    if (status == errSecSuccess)
        StandardOutput::print("Keychain: value added successfully");
    else
        StandardOutput::print("Keychain: value not added - Error: " + std::to_string(status));
    return status;
}
