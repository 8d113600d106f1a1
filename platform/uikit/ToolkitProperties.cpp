// The properties layout files may set on the toolkit's own classes.
#include <nlohmann/json.hpp>

#include "uikit/ClassRegistry.h"
#include "uikit/UIButton.h"
#include "uikit/UICollectionViewCell.h"
#include "uikit/UIImageView.h"
#include "uikit/UILabel.h"
#include "uikit/UIPageControl.h"
#include "uikit/UIScrollView.h"
#include "uikit/UIStackView.h"
#include "uikit/UISwitch.h"
#include "uikit/UITableView.h"
#include "uikit/UITextField.h"
#include "uikit/UITextView.h"
#include "uikit/UIVisualEffectView.h"

namespace {
// One table of alignment names shared by labels, text fields and text views, so all three accept
// the same five words.
const LayoutNames<NSTextAlignment> alignments{{"natural", NSTextAlignment::natural},
                                              {"left", NSTextAlignment::left},
                                              {"center", NSTextAlignment::center},
                                              {"right", NSTextAlignment::right},
                                              {"justified", NSTextAlignment::justified}};
}  // namespace

void ClassRegistry::registerToolkitProperties() {
    // Every view.
    registerProperty<UIView, std::optional<UIColor>>("backgroundColor", [](UIView& v, const auto& c) { v.setBackgroundColor(c); });
    // Passed through as given; any limit on the range is left to setAlpha.
    registerProperty<UIView, double>("alpha", [](UIView& v, const double& a) { v.setAlpha(a); });
    // Goes through setHidden rather than a field; a hidden view also drops out of
    // RunningAnimations::inTree.
    registerProperty<UIView, bool>("hidden", [](UIView& v, const bool& h) { v.setHidden(h); });
    registerProperty<UIView, bool>("clipsToBounds", [](UIView& v, const bool& c) { v.setClipsToBounds(c); });
    registerProperty<UIView, int>("tag", [](UIView& v, const int& t) { v.setTag(t); });
    // Written straight to the field; no setter runs.
    registerProperty<UIView, bool>("userInteractionEnabled", [](UIView& v, const bool& e) { v.isUserInteractionEnabled = e; });
    registerProperty<UIView, std::optional<UIColor>>("tintColor", [](UIView& v, const auto& c) { v.setTintColor(c); });
    registerProperty<UIView, std::string>("accessibilityIdentifier", [](UIView& v, const std::string& id) { v.accessibilityIdentifier = id; });
    // Only these three names map to a value; no other spelling is in the table.
    registerEnumProperty<UIView, UISemanticContentAttribute>(
        "semanticContentAttribute",
        {{"unspecified", UISemanticContentAttribute::unspecified},
         {"forceLeftToRight", UISemanticContentAttribute::forceLeftToRight},
         {"forceRightToLeft", UISemanticContentAttribute::forceRightToLeft}},
        [](UIView& v, UISemanticContentAttribute a) { v.setSemanticContentAttribute(a); });
    // Only four content modes have names here, so no other mode can be chosen from a layout file.
    registerEnumProperty<UIView, UIViewContentMode>("contentMode",
                                                    {{"scaleToFill", UIViewContentMode::scaleToFill},
                                                     {"scaleAspectFit", UIViewContentMode::scaleAspectFit},
                                                     {"scaleAspectFill", UIViewContentMode::scaleAspectFill},
                                                     {"center", UIViewContentMode::center}},
                                                    [](UIView& v, UIViewContentMode m) { v.contentMode = m; });
    // Dotted names write the view's layer fields directly; layer.masksToBounds is the layer's own
    // flag, apart from clipsToBounds above, which goes through the view's setter.
    registerProperty<UIView, double>("layer.cornerRadius", [](UIView& v, const double& r) { v.layer().cornerRadius = r; });
    registerProperty<UIView, double>("layer.borderWidth", [](UIView& v, const double& w) { v.layer().borderWidth = w; });
    registerProperty<UIView, bool>("layer.masksToBounds", [](UIView& v, const bool& m) { v.layer().masksToBounds = m; });

    // Uses setText, while the other label properties below are plain field writes.
    registerProperty<UILabel, std::string>("text", [](UILabel& l, const std::string& t) { l.setText(t); });
    // A plain UIColor here, unlike the optional colour that text fields and text views take for
    // the same name.
    registerProperty<UILabel, UIColor>("textColor", [](UILabel& l, const UIColor& c) { l.textColor = c; });
    registerProperty<UILabel, UIFont>("font", [](UILabel& l, const UIFont& f) { l.font = f; });
    registerEnumProperty<UILabel, NSTextAlignment>("textAlignment", alignments, [](UILabel& l, NSTextAlignment a) { l.textAlignment = a; });
    // Stored as given; the label itself decides what zero or a negative count means.
    registerProperty<UILabel, int>("numberOfLines", [](UILabel& l, const int& n) { l.numberOfLines = n; });

    // Goes through setTitle; the button's font, in contrast, is written to its title label.
    registerProperty<UIButton, std::string>("title", [](UIButton& b, const std::string& t) { b.setTitle(t); });
    registerProperty<UIButton, std::optional<UIColor>>("titleColor", [](UIButton& b, const auto& c) { b.setTitleColor(c); });
    registerProperty<UIButton, UIImage>("image", [](UIButton& b, const UIImage& i) { b.setImage(i); });
    // The same name "font" as on labels, but it reaches the label inside the button.
    registerProperty<UIButton, UIFont>("font", [](UIButton& b, const UIFont& f) { b.titleLabel().font = f; });
    // {"top", "left", "bottom", "right"}, each optional.
    registerProperty<UIButton, nlohmann::json>("contentEdgeInsets", [](UIButton& b, const nlohmann::json& v) {
        // A value that is not an object is ignored and the insets keep what they had; the load
        // does not fail.
        if (!v.is_object()) return;
        // A missing or non-numeric side counts as zero: {"top": 4, "left": "x"} gives top 4, left
        // 0, bottom 0, right 0.
        auto side = [&v](const char* key) { return v.contains(key) && v[key].is_number() ? v[key].get<double>() : 0.0; };
        // UIEdgeInsets takes its sides in the order top, left, bottom, right.
        b.contentEdgeInsets = UIEdgeInsets{side("top"), side("left"), side("bottom"), side("right")};
    });
    // Through setEnabled, so the button's own handling of a change of state runs.
    registerProperty<UIButton, bool>("enabled", [](UIButton& b, const bool& e) { b.setEnabled(e); });

    // Text fields and text views each register "text" separately, each with its own setText.
    registerProperty<UITextField, std::string>("text", [](UITextField& f, const std::string& t) { f.setText(t); });
    registerProperty<UITextField, std::string>("placeholder", [](UITextField& f, const std::string& p) { f.placeholder = p; });
    registerProperty<UITextField, std::optional<UIColor>>("textColor", [](UITextField& f, const auto& c) { f.textColor = c; });
    registerProperty<UITextField, UIFont>("font", [](UITextField& f, const UIFont& font) { f.font = font; });
    registerEnumProperty<UITextField, NSTextAlignment>("textAlignment", alignments,
                                                       [](UITextField& f, NSTextAlignment a) { f.textAlignment = a; });
    // Four border styles, named as in the enum.
    registerEnumProperty<UITextField, UITextBorderStyle>("borderStyle",
                                                         {{"none", UITextBorderStyle::none},
                                                          {"line", UITextBorderStyle::line},
                                                          {"bezel", UITextBorderStyle::bezel},
                                                          {"roundedRect", UITextBorderStyle::roundedRect}},
                                                         [](UITextField& f, UITextBorderStyle s) { f.borderStyle = s; });
    // The file's "default" maps to defaultType.
    registerEnumProperty<UITextField, UIKeyboardType>("keyboardType",
                                                      {{"default", UIKeyboardType::defaultType},
                                                       {"emailAddress", UIKeyboardType::emailAddress},
                                                       {"numberPad", UIKeyboardType::numberPad},
                                                       {"decimalPad", UIKeyboardType::decimalPad},
                                                       {"URL", UIKeyboardType::URL}},
                                                      [](UITextField& f, UIKeyboardType k) { f.keyboardType = k; });
    // Free text, stored as given; it is not checked against a list here.
    registerProperty<UITextField, std::string>("textContentType", [](UITextField& f, const std::string& t) { f.textContentType = t; });
    registerProperty<UITextField, bool>("secureTextEntry", [](UITextField& f, const bool& s) { f.isSecureTextEntry = s; });

    registerProperty<UITextView, std::string>("text", [](UITextView& v, const std::string& t) { v.setText(t); });
    registerProperty<UITextView, std::optional<UIColor>>("textColor", [](UITextView& v, const auto& c) { v.textColor = c; });
    registerProperty<UITextView, UIFont>("font", [](UITextView& v, const UIFont& f) { v.font = f; });
    registerProperty<UITextView, bool>("editable", [](UITextView& v, const bool& e) { v.isEditable = e; });
    registerEnumProperty<UITextView, NSTextAlignment>("textAlignment", alignments, [](UITextView& v, NSTextAlignment a) { v.textAlignment = a; });

    // Writing the field alone would leave the old natural size in place, so the intrinsic content
    // size is invalidated right after the image changes.
    registerProperty<UIImageView, UIImage>("image", [](UIImageView& v, const UIImage& i) {
        v.image = i;
        v.invalidateIntrinsicContentSize();
    });
    // Through setOn rather than a field write.
    registerProperty<UISwitch, bool>("on", [](UISwitch& s, const bool& on) { s.setOn(on); });
    registerProperty<UISwitch, std::optional<UIColor>>("onTintColor", [](UISwitch& s, const auto& c) { s.onTintColor = c; });
    registerProperty<UIScrollView, bool>("pagingEnabled", [](UIScrollView& s, const bool& p) { s.isPagingEnabled = p; });
    registerProperty<UIScrollView, bool>("scrollEnabled", [](UIScrollView& s, const bool& e) { s.isScrollEnabled = e; });
    registerProperty<UIPageControl, std::optional<UIColor>>("pageIndicatorTintColor",
                                                            [](UIPageControl& p, const auto& c) { p.pageIndicatorTintColor = c; });
    registerProperty<UIPageControl, std::optional<UIColor>>("currentPageIndicatorTintColor",
                                                            [](UIPageControl& p, const auto& c) { p.currentPageIndicatorTintColor = c; });
    registerProperty<UITableView, double>("rowHeight", [](UITableView& t, const double& h) { t.rowHeight = h; });
    // Table and collection view cells each register reuseIdentifier for their own class.
    registerProperty<UITableViewCell, std::string>("reuseIdentifier", [](UITableViewCell& c, const std::string& id) { c.setReuseIdentifier(id); });
    registerProperty<UICollectionViewCell, std::string>("reuseIdentifier",
                                                        [](UICollectionViewCell& c, const std::string& id) { c.setReuseIdentifier(id); });
    // The file gives the style as an integer, not a name; it becomes UIBlurEffectStyle by a plain
    // cast, and the effect is replaced by a new blur of that style.
    registerProperty<UIVisualEffectView, int>("blurStyle", [](UIVisualEffectView& v, const int& s) { v.effect = UIBlurEffect{UIBlurEffectStyle(s)}; });

    // Through setAxis, as spacing, alignment and distribution below go through their setters.
    registerEnumProperty<UIStackView, UILayoutConstraintAxis>("axis",
                                                              {{"horizontal", UILayoutConstraintAxis::horizontal},
                                                               {"vertical", UILayoutConstraintAxis::vertical}},
                                                              [](UIStackView& s, UILayoutConstraintAxis a) { s.setAxis(a); });
    registerProperty<UIStackView, double>("spacing", [](UIStackView& s, const double& d) { s.setSpacing(d); });
    // "top" and "bottom" are other names for leading and trailing, so either pair may be written
    // whatever the stack's axis.
    registerEnumProperty<UIStackView, UIStackViewAlignment>("alignment",
                                                            {{"fill", UIStackViewAlignment::fill},
                                                             {"leading", UIStackViewAlignment::leading},
                                                             {"top", UIStackViewAlignment::leading},
                                                             {"center", UIStackViewAlignment::center},
                                                             {"trailing", UIStackViewAlignment::trailing},
                                                             {"bottom", UIStackViewAlignment::trailing}},
                                                            [](UIStackView& s, UIStackViewAlignment a) { s.setAlignment(a); });
    // Only three distributions are named; no others can be set from a file.
    registerEnumProperty<UIStackView, UIStackViewDistribution>("distribution",
                                                               {{"fill", UIStackViewDistribution::fill},
                                                                {"fillEqually", UIStackViewDistribution::fillEqually},
                                                                {"equalSpacing", UIStackViewDistribution::equalSpacing}},
                                                               [](UIStackView& s, UIStackViewDistribution d) { s.setDistribution(d); });
}
