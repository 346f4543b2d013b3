// The bundle's Turtle, written from the table of controls, says what the
// files of the first Python generator said (kept in bundle_turtle/, made from
// the small set there), statement for statement as a Turtle parser reads
// them, with one intended difference: the program port offers the set's
// programs alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/controls/program_names.h"
#include "plugin/lv2/bundle_turtle.h"
#include "tests/lv2/turtle_graph.h"

namespace {

using turtletest::Graph;
using turtletest::Statement;

const std::string kFixtures = KORVANE_TURTLE_FIXTURES;
const std::string kLv2 = "http://lv2plug.in/ns/lv2core#";

std::string readFixture(const std::string& name) {
    std::ifstream in(kFixtures + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Graph parsed(const std::string& text) {
    Graph graph = turtletest::parseTurtle(text);
    EXPECT_EQ(graph.error, "");
    EXPECT_FALSE(graph.statements.empty());
    return graph;
}

// The blank node of the port with `symbol`.
std::string portNode(const Graph& graph, const std::string& symbol) {
    for (const Statement& statement : graph.statements) {
        if (statement.predicate == "<" + kLv2 + "symbol>" &&
            statement.object == "\"" + symbol + "\"") {
            return statement.subject;
        }
    }
    ADD_FAILURE() << "no port " << symbol;
    return {};
}

// What the first generator wrote for a set of four programs, with the
// program port's maximum made the last program's.
void offerFourPrograms(Graph& graph) {
    const std::string port = portNode(graph, "program");
    int changed = 0;
    for (Statement& statement : graph.statements) {
        if (statement.subject == port && statement.predicate == "<" + kLv2 + "maximum>") {
            ASSERT_EQ(statement.object.rfind("\"128\"^^", 0), 0u) << statement.object;
            statement.object.replace(0, 5, "\"3\"");
            ++changed;
        }
    }
    EXPECT_EQ(changed, 1);
}

// What the first generator wrote without a set: the program port without
// its names and without lv2:enumeration.
void offerNoNames(Graph& graph) {
    const std::string port = portNode(graph, "program");
    std::vector<std::string> points;
    for (const Statement& statement : graph.statements) {
        if (statement.subject == port && statement.predicate == "<" + kLv2 + "scalePoint>") {
            points.push_back(statement.object);
        }
    }
    EXPECT_EQ(points.size(), 4u);
    const auto dropped = [&](const Statement& statement) {
        return std::find(points.begin(), points.end(), statement.subject) != points.end() ||
               (statement.subject == port && (statement.predicate == "<" + kLv2 + "scalePoint>" ||
                                              statement.object == "<" + kLv2 + "enumeration>"));
    };
    graph.statements.erase(
        std::remove_if(graph.statements.begin(), graph.statements.end(), dropped),
        graph.statements.end());
}

// The lines of `want` missing from `have`, for a readable failure.
std::string missing(const std::vector<std::string>& want, const std::vector<std::string>& have) {
    std::vector<std::string> lost;
    std::set_difference(want.begin(), want.end(), have.begin(), have.end(),
                        std::back_inserter(lost));
    std::string text;
    for (std::size_t i = 0; i < lost.size() && i < 5; ++i) {
        text += "\n  " + lost[i].substr(0, 400);
    }
    return lost.empty() ? "" : std::to_string(lost.size()) + " statements, first:" + text;
}

struct TurtleCase {
    const char* what;
    bool withPrograms;
    void (*expectedChange)(Graph&);
};

TEST(BundleTurtle, SaysWhatTheFirstGeneratorSaidApartFromTheProgramsOffered) {
    const std::vector<std::string> names = controls::readProgramNames(kFixtures + "/programs.txt");
    ASSERT_EQ(names.size(), 4u);
    const TurtleCase cases[] = {
        {"with the set's programs", true, offerFourPrograms},
        {"without a set", false, offerNoNames},
    };
    for (const TurtleCase& c : cases) {
        SCOPED_TRACE(c.what);
        const lv2bundle::BundleTurtle turtle = lv2bundle::bundleTurtle(
            "korvane.so", c.withPrograms ? names : std::vector<std::string>());
        const std::pair<const char*, const std::string*> files[] = {
            {"manifest.ttl", &turtle.manifest},
            {"korvane.ttl", &turtle.plugin},
            {"korvane_ui.ttl", &turtle.ui},
            {"presets.ttl", &turtle.presets},
        };
        for (const auto& [name, text] : files) {
            SCOPED_TRACE(name);
            Graph expected = parsed(readFixture(name));
            if (std::string(name) == "korvane.ttl") {
                c.expectedChange(expected);
            }
            const std::vector<std::string> want = turtletest::canonical(expected);
            const std::vector<std::string> have = turtletest::canonical(parsed(*text));
            EXPECT_EQ(missing(want, have), "") << "the generated file lacks them";
            EXPECT_EQ(missing(have, want), "") << "the generated file adds them";
            EXPECT_EQ(have.size(), want.size());
        }
    }
}

// The comparison sees what matters: a changed range, a lost port property or
// a renamed port, but not order or blank node labels.
TEST(BundleTurtle, TheComparisonSeesMeaningAndNotLayout) {
    const std::string port = R"(@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
<urn:x> lv2:port [ lv2:symbol "a" ; lv2:maximum 4 ; lv2:portProperty lv2:integer ] ,
                 [ lv2:symbol "b" ; lv2:maximum 1.0 ] .
)";
    const std::string reordered = R"(@prefix l: <http://lv2plug.in/ns/lv2core#> .
<urn:x> l:port _:q , _:p .
_:p l:portProperty l:integer ; l:maximum 4 ; l:symbol "a" .
_:q l:maximum 1.0 ; l:symbol "b" .
)";
    const auto form = [](const std::string& text) { return turtletest::canonical(parsed(text)); };
    EXPECT_EQ(form(port), form(reordered));
    std::string changed = port;
    EXPECT_NE(form(changed.replace(changed.find("4 ;"), 1, "5")), form(port));
    changed = port;
    EXPECT_NE(form(changed.replace(changed.find("1.0"), 3, "1")), form(port));
    changed = port;
    const std::string integer = " ; lv2:portProperty lv2:integer";
    EXPECT_NE(form(changed.replace(changed.find(integer), integer.size(), "")), form(port));
    EXPECT_NE(turtletest::parseTurtle("<urn:x> <urn:y> .").error, "");
}

}  // namespace
