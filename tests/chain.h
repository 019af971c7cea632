// Unit-test helper: records of a parent chain built by hand, as the walk makes
// them (each level's name, parent and device), for the filters that read them.
#pragma once

#include <deque>
#include <string>

#include "node.h"

struct chain_t {
    // The path builder remembers records it composed a path for (make_pathname):
    // it must forget them before their storage is reused by another chain.
    ~chain_t() {
        for (const nodeinfo_t &n : nodes) forget_chain_plan(&n);
    }
    std::deque<nodeinfo_t> nodes;
    std::deque<std::string> names;
    nodeinfo_t *add(nodeinfo_t *parent, const std::string &name, dev_t dev = 1) {
        names.push_back(name);
        nodes.push_back({});
        nodeinfo_t *n = &nodes.back();
        n->name = names.back().data();
        n->namelen = parent ? static_cast<int>(name.size()) : 0;   // a root's is filled in lazily
        n->parent = parent;
        n->sb.st_dev = dev;
        return n;
    }
};
