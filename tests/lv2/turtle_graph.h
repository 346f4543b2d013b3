// A Turtle document as the statements it makes, read with serd: prefixes
// expanded, and every blank node written out as the sorted statements about
// it, so that two documents that say the same thing compare equal whatever
// their order, whitespace, prefixes or blank node labels. Thread: any.
#pragma once

#include <string>
#include <vector>

namespace turtletest {

struct Statement {
    std::string subject;  // "<uri>" or "_:label"
    std::string predicate;
    std::string object;  // "<uri>", "_:label" or "\"text\"^^<datatype>" / "@lang"
};

struct Graph {
    std::vector<Statement> statements;
    std::string error;  // what serd said about a document it could not read
};

Graph parseTurtle(const std::string& text);

// The statements with the blank node subjects folded into their uses, sorted:
// equal for equal graphs that have no cycles through blank nodes.
std::vector<std::string> canonical(const Graph& graph);

}  // namespace turtletest
