/*
 * The shared registry that layout loading uses to build objects and set their properties by name.
 * The constructor registers the toolkit's classes and then its properties. make builds an object
 * from a name, and setProperty finds the setter for a name that fits the object. Both tables are
 * guarded by mutex_. Lookups copy the factory or setter out under the lock and call it after the
 * lock is released, so a factory or setter may itself use the registry.
 */
#include "uikit/ClassRegistry.h"

#include "uikit/DropDownCell.h"
#include "uikit/UIAlertController.h"
#include "uikit/UIStackView.h"
#include "uikit/UIButton.h"
#include "uikit/UICollectionView.h"
#include "uikit/UIImageView.h"
#include "uikit/UILabel.h"
#include "uikit/UINavigationController.h"
#include "uikit/UIPageControl.h"
#include "uikit/UISwitch.h"
#include "uikit/UITabBarController.h"
#include "uikit/UITableView.h"
#include "uikit/UITextField.h"
#include "uikit/UITextView.h"
#include "uikit/UIVisualEffectView.h"

ClassRegistry& ClassRegistry::shared() {
    // A function-local static, built once on first use with thread-safe initialization.
    static ClassRegistry registry;
    return registry;
}

ClassRegistry::ClassRegistry() {
    registerClass<UIView>("UIView");
    registerClass<UILabel>("UILabel");
    registerClass<UIButton>("UIButton");
    registerClass<UIImageView>("UIImageView");
    registerClass<UITextField>("UITextField");
    registerClass<UITextView>("UITextView");
    registerClass<UISwitch>("UISwitch");
    registerClass<UIScrollView>("UIScrollView");
    registerClass<UITableView>("UITableView");
    registerClass<UITableViewCell>("UITableViewCell");
    registerClass<DropDownCell>("DropDownCell");
    registerClass<UIPageControl>("UIPageControl");
    registerClass<UICollectionView>("UICollectionView");
    registerClass<UICollectionViewCell>("UICollectionViewCell");
    registerClass<UIVisualEffectView>("UIVisualEffectView");
    registerClass<UIViewController>("UIViewController");
    registerClass<UINavigationController>("UINavigationController");
    registerClass<UITabBarController>("UITabBarController");
    registerClass<UIStackView>("UIStackView");
    // Registered during construction, so every app registration comes after these and wins in
    // setProperty.
    registerToolkitProperties();
}

void ClassRegistry::registerFactory(const std::string& name, Factory factory) {
    std::lock_guard lock(mutex_);
    // Registering a name again replaces its factory.
    factories_[name] = std::move(factory);
}

NSObjectPtr ClassRegistry::make(const std::string& name) const {
    Factory factory;
    {
        std::lock_guard lock(mutex_);
        auto it = factories_.find(name);
        // An unknown name yields null rather than an error.
        if (it == factories_.end()) return nullptr;
        factory = it->second;
    }
    return factory();
}

bool ClassRegistry::knows(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return factories_.count(name) > 0;
}

void ClassRegistry::registerSetter(const std::string& name, Matcher matches, Setter set) {
    std::lock_guard lock(mutex_);
    // Appended, never replaced, so every registration of a name is kept.
    properties_.push_back(Property{name, std::move(matches), std::move(set)});
}

std::optional<std::string> ClassRegistry::setProperty(NSObject& object, const std::string& name, const nlohmann::json& value) const {
    Setter set;
    {
        std::lock_guard lock(mutex_);
        // Searching from the back makes the newest match win; with a setter registered for base B
        // and then for derived D, a D object gets D's and any other B gets B's.
        for (auto it = properties_.rbegin(); it != properties_.rend(); ++it)
            if (it->name == name && it->matches(object)) {
                set = it->set;
                break;
            }
    }
    // The error names the object's class when none of its classes has the property.
    if (!set) return object.className() + " has no property \"" + name + "\"";
    // Setter errors are prefixed with the property name.
    if (auto error = set(object, value)) return "property \"" + name + "\": " + *error;
    return std::nullopt;
}
