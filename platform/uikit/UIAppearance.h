#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <typeindex>

#include "uikit/UIColor.h"
#include "uikit/UIImage.h"
#include "uikit/UITraitCollection.h"

class UIView;

// Values set on a class's appearance proxy; views of that class (and its
// subclasses) take them unless they set their own.
struct UIAppearanceProxy {
    std::optional<UISemanticContentAttribute> semanticContentAttribute;
    std::optional<UIColor> tintColor;
    std::optional<UIColor> barTintColor;
    std::optional<UIImage> shadowImage;
    std::optional<UIImage> backgroundImage;
};

// The per-class proxies. The most derived class with a value wins.
class UIAppearance {
public:
    template <class T>
    static UIAppearanceProxy& forClass() {
        return entry(std::type_index(typeid(T)), depth<T>(), [](const UIView& view) {
            const void* match = dynamic_cast<const T*>(&view);
            return match != nullptr;
        });
    }

    // The proxy value that applies to view, by the most derived matching class.
    template <class V>
    static std::optional<V> resolve(const UIView& view, std::optional<V> UIAppearanceProxy::*field) {
        const Entry* best = nullptr;
        for (const auto& [type, e] : entries())
            if ((e.proxy.*field) && e.matches(view) && (!best || e.depth > best->depth)) best = &e;
        return best ? best->proxy.*field : std::nullopt;
    }

    // Forgets every proxy value (tests).
    static void reset() { entries().clear(); }

private:
    struct Entry {
        int depth = 0;
        std::function<bool(const UIView&)> matches;
        UIAppearanceProxy proxy;
    };
    template <class T>
    static constexpr int depth() {
        if constexpr (requires { typename T::super; }) {
            if constexpr (!std::is_same_v<typename T::super, T>) return 1 + depth<typename T::super>();
        }
        return 0;
    }
    static std::map<std::type_index, Entry>& entries() {
        static std::map<std::type_index, Entry> map;
        return map;
    }
    static UIAppearanceProxy& entry(std::type_index type, int depth, std::function<bool(const UIView&)> matches) {
        auto& e = entries()[type];
        e.depth = depth;
        e.matches = std::move(matches);
        return e.proxy;
    }
};
