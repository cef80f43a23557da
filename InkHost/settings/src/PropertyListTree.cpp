#include "PropertyListTree.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace ink::host::detail {

namespace {

bool StartsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.compare(at, prefix.size(), prefix) == 0;
}

// A quick look at the element nesting of the XML text before the parser builds a tree from it:
// markup that is not an element (comments, CDATA, processing instructions, the document type)
// is skipped the way an XML reader skips it, and anything left unterminated is refused. The
// tree is checked again after parsing; this pass keeps a hostile file from ever becoming a
// tree too deep to release cheaply.
bool ElementNestingWithin(std::string_view xml, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t at = 0;
    const auto skipPast = [&](std::string_view end) {
        const std::size_t found = xml.find(end, at);
        if (found == std::string_view::npos)
            return false;
        at = found + end.size();
        return true;
    };
    while ((at = xml.find('<', at)) != std::string_view::npos) {
        if (StartsWith(xml, at, "<!--")) {
            at += 4;
            if (!skipPast("-->"))
                return false;
        } else if (StartsWith(xml, at, "<![CDATA[")) {
            at += 9;
            if (!skipPast("]]>"))
                return false;
        } else if (StartsWith(xml, at, "<?")) {
            at += 2;
            if (!skipPast("?>"))
                return false;
        } else if (StartsWith(xml, at, "<!")) {
            // A document type may carry an internal subset in brackets.
            const std::size_t bracket = xml.find_first_of("[>", at);
            if (bracket != std::string_view::npos && xml[bracket] == '[') {
                at = bracket + 1;
                if (!skipPast("]"))
                    return false;
            }
            if (!skipPast(">"))
                return false;
        } else if (StartsWith(xml, at, "</")) {
            at += 2;
            if (!skipPast(">"))
                return false;
            if (depth > 0)
                --depth;
        } else {
            ++at;
            if (!skipPast(">"))
                return false;
            if (xml[at - 2] != '/' && ++depth > limit)
                return false;
        }
    }
    return true;
}

// Deepest container level of a tree, walked without recursion; stops counting once past limit.
std::size_t Nesting(plist_t root, std::size_t limit) {
    std::vector<std::pair<plist_t, std::size_t>> pending{{root, 1}};
    std::size_t deepest = 0;
    while (!pending.empty()) {
        const auto [node, level] = pending.back();
        pending.pop_back();
        if (level > deepest)
            deepest = level;
        if (deepest > limit)
            break;
        const plist_type type = plist_get_node_type(node);
        if (type == PLIST_ARRAY) {
            plist_array_iter iter = nullptr;
            plist_array_new_iter(node, &iter);
            for (;;) {
                plist_t item = nullptr;
                plist_array_next_item(node, iter, &item);
                if (item == nullptr)
                    break;
                pending.emplace_back(item, level + 1);
            }
            std::free(iter);
        } else if (type == PLIST_DICT) {
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            for (;;) {
                plist_t value = nullptr;
                plist_dict_next_item(node, iter, nullptr, &value);
                if (value == nullptr)
                    break;
                pending.emplace_back(value, level + 1);
            }
            std::free(iter);
        }
    }
    return deepest;
}

// plist_free recurses once per level. A tree found too deep is taken apart from the bottom, so
// every plist_free call meets a leaf or an empty container.
void FreeDeepTree(plist_t root) {
    std::vector<plist_t> path{root};
    while (!path.empty()) {
        plist_t node = path.back();
        const plist_type type = plist_get_node_type(node);
        if (type == PLIST_ARRAY && plist_array_get_size(node) > 0) {
            path.push_back(plist_array_get_item(node, plist_array_get_size(node) - 1));
            continue;
        }
        if (type == PLIST_DICT && plist_dict_get_size(node) > 0) {
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            char* key = nullptr;
            plist_t ignored = nullptr;
            plist_dict_next_item(node, iter, &key, &ignored);
            std::free(iter);
            // Descend into what a removal by this key would remove (a parsed dictionary may
            // repeat a key).
            path.push_back(plist_dict_get_item(node, key));
            std::free(key);
            continue;
        }
        path.pop_back();
        if (path.empty()) {
            plist_free(node);
            break;
        }
        plist_t parent = path.back();
        if (plist_get_node_type(parent) == PLIST_ARRAY) {
            plist_array_remove_item(parent, plist_array_get_size(parent) - 1);
        } else {
            char* key = nullptr;
            plist_get_key_val(plist_dict_item_get_key(node), &key);
            plist_dict_remove_item(parent, key);
            std::free(key);
        }
    }
}

}  // namespace

PropertyListDictRef ParseSettingTree(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty() || bytes.size() > kMaxSettingFileBytes)
        return nullptr;
    const std::string_view xml(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // XML allows no NUL character; libplist would keep them in some strings and cut others
    // short, so the tree would not survive its own save.
    if (xml.find('\0') != std::string_view::npos)
        return nullptr;
    // Elements count one level more than containers: the <plist> element and the leaf values.
    if (!ElementNestingWithin(xml, kMaxSettingNesting + 2))
        return nullptr;
    plist_t tree = nullptr;
    plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &tree);
    if (tree == nullptr)
        return nullptr;
    if (Nesting(tree, kMaxSettingNesting) > kMaxSettingNesting) {
        FreeDeepTree(tree);
        return nullptr;
    }
    if (plist_get_node_type(tree) != PLIST_DICT) {
        plist_free(tree);
        return nullptr;
    }
    return Dict(tree);
}

bool WriteSettingTree(PropertyListDictRef root, std::vector<std::uint8_t>& bytes) {
    // The writer recurses once per level.
    if (root == nullptr || Nesting(Node(root), kMaxSettingNesting) > kMaxSettingNesting)
        return false;
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(Node(root), &xml, &length);
    if (xml == nullptr)
        return false;
    bytes.assign(xml, xml + length);
    plist_to_xml_free(xml);
    return true;
}

void FreeSettingTree(PropertyListDictRef root) {
    if (root == nullptr)
        return;
    if (Nesting(Node(root), kMaxSettingNesting) > kMaxSettingNesting)
        FreeDeepTree(Node(root));
    else
        plist_free(Node(root));
}

}  // namespace ink::host::detail
