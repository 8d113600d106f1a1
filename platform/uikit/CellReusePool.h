#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uikit/NibLoader.h"

// Registered cell makers and the cells waiting for reuse, per reuse identifier;
// shared by table and collection views.
template <class Cell>
class CellReusePool {
public:
    using Factory = std::function<std::shared_ptr<Cell>()>;

    void registerFactory(const std::string& identifier, Factory factory) { factories_[identifier] = std::move(factory); }

    void registerNib(const std::string& nibName, const std::string& identifier) {
        registerFactory(identifier, [nibName] {
            for (auto& object : NibLoader::instantiate(nibName, nullptr))
                if (auto cell = std::dynamic_pointer_cast<Cell>(object)) return cell;
            return std::shared_ptr<Cell>{};
        });
    }

    // A waiting cell (prepared for reuse) or a new one; none when nothing is registered.
    std::shared_ptr<Cell> dequeue(const std::string& identifier) {
        auto& waiting = waiting_[identifier];
        if (!waiting.empty()) {
            auto cell = waiting.back();
            waiting.pop_back();
            cell->prepareForReuse();
            return cell;
        }
        auto factory = factories_.find(identifier);
        if (factory == factories_.end()) return nullptr;
        auto cell = factory->second();
        if (cell && cell->reuseIdentifier().empty()) cell->setReuseIdentifier(identifier);
        return cell;
    }

    void recycle(const std::shared_ptr<Cell>& cell) {
        if (!cell->reuseIdentifier().empty()) waiting_[cell->reuseIdentifier()].push_back(cell);
    }

private:
    std::map<std::string, Factory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<Cell>>> waiting_;
};
