#include "ui/mcp/McpSchemaValidator.h"

#include <gtest/gtest.h>

#include "ui/mcp/McpJson.h"

namespace corvane {
namespace {

Json::Value Parse(const std::string& text) {
    auto v = ParseMcpJson(text);
    EXPECT_TRUE(v.ok()) << text;
    return v ? v.value() : Json::Value();
}

struct ArgumentCase {
    const char* tool;
    const char* arguments;  // nullptr: absent
    const char* error;      // nullptr: passes
};

TEST(McpSchemaValidatorTest, ToolArgumentsGiveTheExactMessage) {
    McpToolRegistry registry;
    BuildMcpToolCatalog(registry);
    const ArgumentCase cases[] = {
        {"get_transaction", "{}", "missing required argument 'id'"},
        {"get_transaction", R"({"id":0})", "argument 'id' is below its minimum"},
        {"get_transaction", R"({"id":"5"})", "argument 'id' must be of type integer"},
        {"get_transaction", R"({"id":5.0})", nullptr},
        {"get_transaction", R"({"id":1e3})", nullptr},
        {"get_transaction", R"({"id":5.5})", "argument 'id' must be of type integer"},
        {"get_transaction", R"({"id":4294967295})", nullptr},
        {"get_transaction", R"({"id":4294967296})", "argument 'id' is above its maximum"},
        {"get_transaction", R"({"id":1,"side":"both"})", "argument 'side' is not one of the allowed values"},
        {"get_transaction", R"({"id":1,"extra":true})", "unknown argument 'extra'"},
        {"get_transaction", R"({"aaa":1,"id":"x"})", "unknown argument 'aaa'"},
        {"get_transaction", R"({"id":null})", "argument 'id' must be of type integer"},
        {"get_transaction", "[1]", "arguments must be an object"},
        {"get_transaction", "7", "arguments must be an object"},
        {"get_capture_status", nullptr, nullptr},
        {"get_capture_status", R"({"x":null})", "unknown argument 'x'"},
        {"list_transactions", R"({"limit":2147483647,"skip":0})", nullptr},
        {"list_transactions", R"({"limit":2147483648})", "argument 'limit' is above its maximum"},
        {"list_transactions", R"({"isClient":"yes"})", "argument 'isClient' must be of type boolean"},
        {"search_transactions", R"({"query":"a","cursor":4294967295})", nullptr},
        {"search_transactions", R"({"cursor":1})", "missing required argument 'query'"},
        {"Get_Transaction", R"({"id":1})", "unknown tool 'Get_Transaction'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + (c.arguments ? c.arguments : "(absent)"));
        std::string error;
        Json::Value arguments = c.arguments ? Parse(c.arguments) : Json::Value();
        bool ok = ValidateToolArguments(registry, c.tool, arguments, error);
        EXPECT_EQ(ok, c.error == nullptr);
        if (c.error) {
            EXPECT_EQ(error, c.error);
        }
    }
}

std::string Summary(const std::string& outcome, bool withOutcome = true) {
    std::string s = R"({"id":1,"isClient":true,"method":"GET","url":"u","host":"h","path":"/","scheme":"http",)"
                    R"("status":"200","version":"HTTP/1.1","application":"a","user":"","ip":"",)"
                    R"("hasHttpError":false,"hasConnectionError":false,"isModified":false,"isWebsocket":false,)"
                    R"("isSse":false,"isGrpc":false,"requestContentType":"","responseContentType":"",)"
                    R"("requestBodySize":0,"responseBodySize":0,"durationMs":0)";
    if (withOutcome) s += R"(,"outcome":")" + outcome + "\"";
    return s + "}";
}

std::string List(const std::string& third, const std::string& extra = "") {
    return R"({"total":3,"returned":3,"skip":0,"transactions":[)" + Summary("complete") + "," +
           Summary("no_response") + "," + third + "]" + extra + "}";
}

TEST(McpSchemaValidatorTest, ToolResultsNameThePathOfTheFault) {
    McpToolRegistry registry;
    BuildMcpToolCatalog(registry);
    const ArgumentCase cases[] = {
        {"list_transactions", nullptr, nullptr},  // filled below with a valid list
        {"list_transactions", "missing", "missing required value 'result.transactions[2].outcome'"},
        {"list_transactions", "enum", "value at 'result.transactions[2].outcome' is not one of the allowed values"},
        {"list_transactions", "extra", "unknown value 'result.zzz'"},
        {"get_session_stats", "negative", "value at 'result.hosts.example.com' is below its minimum"},
        {"get_session_stats", "array", "tool 'get_session_stats' success value must be an object"},
        {"get_capture_status", "capture", "value at 'result.transactionCount' must be of type integer"},
    };
    for (const auto& c : cases) {
        std::string kind = c.arguments ? c.arguments : "valid";
        SCOPED_TRACE(kind);
        std::string text;
        if (kind == "valid") text = List(Summary("stream_closed"));
        if (kind == "missing") text = List(Summary("", false));
        if (kind == "enum") text = List(Summary("finished"));
        if (kind == "extra") text = List(Summary("complete"), R"(,"zzz":1)");
        if (kind == "negative" || kind == "array") {
            text = R"({"transactionCount":0,"clientTransactionCount":0,"serverTransactionCount":0,"httpErrorCount":0,)"
                   R"("connectionErrorCount":0,"websocketCount":0,"sseCount":0,"grpcCount":0,"hostCount":1,)"
                   R"("requestBytes":0,"responseBytes":0,"averageDurationMs":1.5,"hosts":{"example.com":-1},)"
                   R"("methods":{"GET":1},"statusClasses":{}})";
            if (kind == "array") text = "[" + text + "]";
        }
        if (kind == "capture")
            text = R"({"capturing":true,"transactionCount":"3","clientTransactionCount":0,"serverTransactionCount":0})";
        std::string error;
        bool ok = ValidateToolResult(registry, c.tool, Parse(text), error);
        EXPECT_EQ(ok, c.error == nullptr) << error;
        if (c.error) {
            EXPECT_EQ(error, c.error);
        }
    }
}

TEST(McpSchemaValidatorTest, DetailAcceptsOptionalCloseAndHeaderLineNumbersStartAtOne) {
    McpToolRegistry registry;
    BuildMcpToolCatalog(registry);
    std::string message = R"({"header":"","headers":[],"headerWarnings":[LINE],"headerWarningsTruncated":false})";
    auto detail = [&](const std::string& warning, const std::string& close) {
        std::string summary = Summary("complete");
        summary.pop_back();
        std::string m = message;
        m.replace(m.find("LINE"), 4, warning);
        return summary + R"(,"request":)" + m + R"(,"response":)" + m +
               R"(,"body":{"side":"response","total":0,"complete":true,"decodeFailed":false})" + close + "}";
    };
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    } cases[] = {
        {"no close", detail("", ""), nullptr},
        {"close without code", detail("", R"(,"webSocketClose":{"reason":"","fromClient":true})"), nullptr},
        {"close without reason", detail("", R"(,"webSocketClose":{"code":1000,"fromClient":true})"),
         "missing required value 'result.webSocketClose.reason'"},
        {"line 1", detail(R"({"lineNumber":1,"reason":"missing_colon"})", ""), nullptr},
        {"line 0", detail(R"({"lineNumber":0,"reason":"missing_colon"})", ""),
         "value at 'result.request.headerWarnings[0].lineNumber' is below its minimum"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        bool ok = ValidateToolResult(registry, "get_transaction", Parse(c.text), error);
        EXPECT_EQ(ok, c.error == nullptr) << error;
        if (c.error) {
            EXPECT_EQ(error, c.error);
        }
    }
}

TEST(McpSchemaValidatorTest, FaultsOfTheSchemaItselfAreReported) {
    std::string error;
    EXPECT_FALSE(ValidateJsonSchema(Json::Value(3), Json::Value(1), "result.x", error));
    EXPECT_EQ(error, "schema at 'result.x' must be an object");
    EXPECT_FALSE(ValidateJsonSchema(Parse(R"({"type":null})"), Json::Value(1), "result", error));
    EXPECT_EQ(error, "schema type at 'result' must be a string");
    EXPECT_FALSE(ValidateJsonSchema(Parse(R"({"type":"decimal"})"), Json::Value(1), "result", error));
    EXPECT_EQ(error, "value at 'result' must be of type decimal");
    // An enum compares kinds: the unsigned 1 is not the signed 1.
    EXPECT_FALSE(ValidateJsonSchema(Parse(R"({"enum":[1]})"), Json::Value(Json::UInt(1)), "result", error));
    EXPECT_TRUE(ValidateJsonSchema(Parse(R"({"enum":[1]})"), Json::Value(1), "result", error));
    EXPECT_FALSE(ValidateJsonSchema(Parse(R"({"enum":[]})"), Json::Value("a"), "arguments.a", error));
    EXPECT_EQ(error, "argument 'a' is not one of the allowed values");
    // A nested argument value uses the "value at" form.
    EXPECT_FALSE(ValidateJsonSchema(Parse(R"({"minimum":2})"), Json::Value(1), "arguments.a.b", error));
    EXPECT_EQ(error, "value at 'arguments.a.b' is below its minimum");
}

TEST(McpSchemaValidatorTest, TopLevelArgumentNames) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {{"arguments.id", "id"}, {"arguments.", nullptr}, {"arguments", nullptr},
                 {"arguments.a.b", nullptr}, {"arguments.a[0]", nullptr}, {"result.id", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string name;
        EXPECT_EQ(GetTopLevelArgumentName(c.path, name), c.name != nullptr);
        if (c.name) {
            EXPECT_EQ(name, c.name);
        }
    }
}

}  // namespace
}  // namespace corvane
