/*
 * Reads Turtle text with serd into a flat list of string triples, then rewrites that list as
 * sorted lines in which blank nodes are written inline. parseTurtle drives a serd reader whose
 * callbacks all share one Reading. The prefix and base callbacks update its environment before
 * later statements arrive, so onStatement can expand prefixed names as it goes. onError appends
 * serd's messages to the graph. canonical indexes statements by blank subject, folds each blank
 * object recursively into bracketed, sorted text, and keeps unreferenced blank nodes as lines of
 * their own.
 */
#include "tests/lv2/turtle_graph.h"

#include <serd/serd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <map>

namespace turtletest {
namespace {

// The handle given to every serd callback; env is created and freed inside parseTurtle, and graph
// points at its result.
struct Reading {
    SerdEnv* env = nullptr;
    Graph* graph = nullptr;
};

std::string nodeText(const SerdNode* node) {
    return std::string(reinterpret_cast<const char*>(node->buf), node->n_bytes);
}

// A term with its prefix expanded.
std::string uriText(const SerdEnv* env, const SerdNode* node) {
    if (node->type != SERD_CURIE) {
        return nodeText(node);
    }
    // An unknown prefix expands to a node with a null buffer, in which case the prefixed name is
    // kept as written; the expanded node is freed either way.
    SerdNode expanded = serd_env_expand_node(env, node);
    std::string text = expanded.buf != nullptr ? nodeText(&expanded) : nodeText(node);
    serd_node_free(&expanded);
    return text;
}

std::string term(const SerdEnv* env, const SerdNode* node, const SerdNode* datatype,
                 const SerdNode* language) {
    switch (node->type) {
        case SERD_BLANK:
            return "_:" + nodeText(node);
        case SERD_LITERAL: {
            std::string text = "\"" + nodeText(node) + "\"";
            if (datatype != nullptr) {
                text += "^^<" + uriText(env, datatype) + ">";
            }
            if (language != nullptr) {
                text += "@" + nodeText(language);
            }
            return text;
        }
        default:
            return "<" + uriText(env, node) + ">";
    }
}

SerdStatus onPrefix(void* handle, const SerdNode* name, const SerdNode* uri) {
    return serd_env_set_prefix(static_cast<Reading*>(handle)->env, name, uri);
}

SerdStatus onBase(void* handle, const SerdNode* uri) {
    return serd_env_set_base_uri(static_cast<Reading*>(handle)->env, uri);
}

SerdStatus onStatement(void* handle, SerdStatementFlags, const SerdNode*, const SerdNode* subject,
                       const SerdNode* predicate, const SerdNode* object, const SerdNode* datatype,
                       const SerdNode* language) {
    auto* reading = static_cast<Reading*>(handle);
    // Only the object can carry a datatype or language, so the subject and predicate are given
    // none.
    reading->graph->statements.push_back({term(reading->env, subject, nullptr, nullptr),
                                          term(reading->env, predicate, nullptr, nullptr),
                                          term(reading->env, object, datatype, language)});
    return SERD_SUCCESS;
}

SerdStatus onError(void* handle, const SerdError* error) {
    auto* reading = static_cast<Reading*>(handle);
    char text[512];
    // The formatted message is cut at 511 bytes, and each error is appended, so several errors
    // stay in the order serd reported them.
    std::vsnprintf(text, sizeof text, error->fmt, *error->args);
    reading->graph->error += "line " + std::to_string(error->line) + ": " + text;
    return SERD_SUCCESS;
}

bool isBlank(const std::string& text) {
    // rfind from position 0 only tests whether the text starts with "_:".
    return text.rfind("_:", 0) == 0;
}

std::string folded(const std::string& node,
                   const std::map<std::string, std::vector<const Statement*>>& about, int depth) {
    // The depth limit ends the recursion on a cycle through blank nodes by leaving the label as it
    // is, so such graphs stay label-dependent.
    if (!isBlank(node) || depth > 16) {
        return node;
    }
    std::vector<std::string> parts;
    if (const auto found = about.find(node); found != about.end()) {
        for (const Statement* statement : found->second) {
            parts.push_back(statement->predicate + " " +
                            folded(statement->object, about, depth + 1));
        }
    }
    // Sorting the parts makes the result independent of statement order; a blank node with no
    // statements folds to "[ ]".
    std::sort(parts.begin(), parts.end());
    std::string text = "[";
    for (const std::string& part : parts) {
        text += " " + part + " ;";
    }
    return text + " ]";
}

}  // namespace

Graph parseTurtle(const std::string& text) {
    Graph graph;
    Reading reading;
    reading.graph = &graph;
    reading.env = serd_env_new(nullptr);
    SerdReader* reader =
        serd_reader_new(SERD_TURTLE, &reading, nullptr, onBase, onPrefix, onStatement, nullptr);
    serd_reader_set_error_sink(reader, onError, &reading);
    const SerdStatus status =
        serd_reader_read_string(reader, reinterpret_cast<const std::uint8_t*>(text.c_str()));
    // A read can fail without reaching the error sink, so serd's status text is used then, or
    // "unreadable" if it has none.
    if (status != SERD_SUCCESS && graph.error.empty()) {
        graph.error = serd_strerror(status) != nullptr
                          ? reinterpret_cast<const char*>(serd_strerror(status))
                          : "unreadable";
    }
    serd_reader_free(reader);
    serd_env_free(reading.env);
    return graph;
}

std::vector<std::string> canonical(const Graph& graph) {
    std::map<std::string, std::vector<const Statement*>> about;
    std::map<std::string, bool> usedAsObject;
    for (const Statement& statement : graph.statements) {
        // usedAsObject marks blank nodes folded into some other statement; only they are left out
        // as separate lines below.
        if (isBlank(statement.subject)) {
            about[statement.subject].push_back(&statement);
        }
        if (isBlank(statement.object)) {
            usedAsObject[statement.object] = true;
        }
    }
    std::vector<std::string> lines;
    for (const Statement& statement : graph.statements) {
        if (!isBlank(statement.subject)) {
            lines.push_back(statement.subject + " " + statement.predicate + " " +
                            folded(statement.object, about, 0));
        }
    }
    // A blank node that no statement points to would otherwise vanish from the output, so it
    // becomes a line of its own.
    for (const auto& [blank, statements] : about) {
        if (!usedAsObject.count(blank)) {
            lines.push_back(folded(blank, about, 0));
        }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace turtletest
