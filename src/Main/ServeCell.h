#pragma once

#include <memory>
#include <optional>

#include "Main/Server.h"
#include "uikit/UIImageView.h"
#include "uikit/UILabel.h"
#include "uikit/UITableViewCell.h"

// One row of the location list, from layout file "ServeCell": the flag in a
// round frame, the country's and the city's names, the speed text and the
// rule under the row. The row the user chose last is highlighted.
class ServeCell : public UITableViewCell {
public:
    using super = UITableViewCell;
    static constexpr const char* identifier = "ServeCell";

    std::weak_ptr<UILabel> nameCountryLabel;
    std::weak_ptr<UILabel> citylabel;
    std::weak_ptr<UIImageView> flagIcon;
    std::weak_ptr<UIView> borderIconView;
    std::weak_ptr<UILabel> labelStatus;
    std::weak_ptr<UIView> serapatorLine;
    std::optional<Server> item;

    void awakeFromNib() override;
    // Shows item; sets both highlight colours every time, so a reused cell
    // keeps no earlier highlight.
    void configure();

protected:
    void declareConnections(Connections& c) override;
};
