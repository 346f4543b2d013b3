// What a host reads from the bundle's Turtle, through lilv, before it loads
// any binary: the names that head its generic controls' groups, and the
// editor it may open with what that editor needs from the host.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "tests/lv2/lv2_host.h"

namespace lv2test {
namespace {

constexpr const char* kUiUri = "urn:korvane:lv2:piano#ui";

// A node made for one lookup, freed with it.
struct Node {
    Node(LilvWorld* world, const char* uri) : node(lilv_new_uri(world, uri)) {}
    ~Node() { lilv_node_free(node); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    LilvNode* node;
};

// The objects of `subject predicate ?`, as strings.
std::set<std::string> objects(LilvWorld* world, const LilvNode* subject, const char* predicate) {
    Node property(world, predicate);
    std::set<std::string> found;
    LilvNodes* nodes = lilv_world_find_nodes(world, subject, property.node, nullptr);
    LILV_FOREACH(nodes, i, nodes) {
        found.insert(lilv_node_as_string(lilv_nodes_get(nodes, i)));
    }
    lilv_nodes_free(nodes);
    return found;
}

TEST(BundleDescriptionTest, EveryPortGroupHasTheNameHostsHeadItWith) {
    World world;
    const LilvPlugin* plugin = world.plugin();
    ASSERT_NE(plugin, nullptr);
    Node group(world.world(), LV2_PORT_GROUPS__group);
    Node name(world.world(), LV2_CORE__name);
    std::set<std::string> groups;
    for (std::uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
        LilvNodes* found =
            lilv_port_get_value(plugin, lilv_plugin_get_port_by_index(plugin, i), group.node);
        LILV_FOREACH(nodes, g, found) {
            const LilvNode* node = lilv_nodes_get(found, g);
            LilvNode* label = lilv_world_get(world.world(), node, name.node, nullptr);
            EXPECT_NE(label, nullptr) << lilv_node_as_string(node);
            lilv_node_free(label);
            groups.insert(lilv_node_as_string(node));
        }
        lilv_nodes_free(found);
    }
    EXPECT_EQ(groups.size(), 11u);  // the octaves -1..9 of keys 0..127
}

TEST(BundleDescriptionTest, TheEditorIsAnX11WindowThatTalksThroughPortsAlone) {
    World world;
    LilvWorld* lilv = world.world();
    const LilvPlugin* plugin = world.plugin();
    ASSERT_NE(plugin, nullptr);

    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    Node uiUri(lilv, kUiUri);
    const LilvUI* ui = lilv_uis_get_by_uri(uis, uiUri.node);
    ASSERT_NE(ui, nullptr) << "the plug-in names no editor";
    Node x11(lilv, LV2_UI__X11UI);
    EXPECT_TRUE(lilv_ui_is_a(ui, x11.node));
    const std::string binary = lilv_node_as_uri(lilv_ui_get_binary_uri(ui));
    EXPECT_EQ(binary.substr(binary.rfind('/') + 1), "korvane_ui.so");

    // Hosts load the editor's own file when they are about to open it.
    lilv_world_load_resource(lilv, uiUri.node);
    // Instance or data access would tie the editor to the host's process. The
    // idle interface is the editor's own extension data: a host that does not
    // list it among the features it offers (suil's Qt 5 embedding) refuses
    // an editor that requires it, yet still calls it. A host's file dialog
    // is welcome where there is one.
    EXPECT_EQ(objects(lilv, uiUri.node, LV2_CORE__requiredFeature),
              (std::set<std::string>{LV2_UI__parent, LV2_URID__map}));
    EXPECT_EQ(objects(lilv, uiUri.node, LV2_CORE__optionalFeature),
              (std::set<std::string>{LV2_UI__resize, LV2_UI__idleInterface, LV2_UI__requestValue}));
    EXPECT_EQ(objects(lilv, uiUri.node, LV2_CORE__extensionData),
              (std::set<std::string>{LV2_UI__idleInterface, LV2_UI__showInterface}));

    // What the editor asks to be told: the sounding keys and the tuning files
    // in play as events, every control as its value.
    Node notification(lilv, LV2_UI__portNotification);
    Node symbolKey(lilv, LV2_CORE__symbol);
    Node protocolKey(lilv, LV2_UI__protocol);
    Node indexKey(lilv, LV2_UI__portIndex);
    std::map<std::string, std::string> protocols;  // by port symbol
    LilvNodes* blocks = lilv_world_find_nodes(lilv, uiUri.node, notification.node, nullptr);
    LILV_FOREACH(nodes, i, blocks) {
        const LilvNode* block = lilv_nodes_get(blocks, i);
        LilvNode* symbol = lilv_world_get(lilv, block, symbolKey.node, nullptr);
        LilvNode* protocol = lilv_world_get(lilv, block, protocolKey.node, nullptr);
        ASSERT_NE(symbol, nullptr);
        ASSERT_NE(protocol, nullptr);
        const std::string name = lilv_node_as_string(symbol);
        protocols[name] = lilv_node_as_string(protocol);
        if (LilvNode* index = lilv_world_get(lilv, block, indexKey.node, nullptr)) {
            LilvNode* asString = lilv_new_string(lilv, name.c_str());
            const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, asString);
            lilv_node_free(asString);
            ASSERT_NE(port, nullptr) << name;
            EXPECT_EQ(lilv_node_as_int(index), static_cast<int>(lilv_port_get_index(plugin, port)))
                << name;
            lilv_node_free(index);
        }
        lilv_node_free(symbol);
        lilv_node_free(protocol);
    }
    lilv_nodes_free(blocks);
    std::map<std::string, std::string> wanted;
    Node controlClass(lilv, LV2_CORE__ControlPort);
    for (std::uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        if (lilv_port_is_a(plugin, port, controlClass.node)) {
            wanted[lilv_node_as_string(lilv_port_get_symbol(plugin, port))] = LV2_UI__floatProtocol;
        }
    }
    wanted["notify"] = LV2_ATOM__eventTransfer;
    wanted["patch_out"] = LV2_ATOM__eventTransfer;
    EXPECT_EQ(protocols, wanted);
    lilv_uis_free(uis);
}

}  // namespace
}  // namespace lv2test
