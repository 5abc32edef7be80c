// Which flow a request is handed to: the kind of a typed request from what
// the road knows of it (the order in which the facts count), and the flow
// of each kind.

#include "tarnbolt/model/RequestRoutes.h"

#include <gtest/gtest.h>

using namespace tarnbolt;

namespace {

// The rows pin the order in which facts win. A schedule phrase comes first, but only from the
// composer and not when answering the agent; then form details, unless the text came from a
// gesture; then an answer to the agent; otherwise the request is typed. So {true, false, true,
// false, true} is formDetails, while the same facts from a gesture give agentAnswer.
TEST(RequestRoutes, ATypedRequestsKindCountsItsFactsInTheirOrder)
{
    struct Case {
        const char *name;
        // Filled by position, so a row's five booleans must follow the field order named above the
        // table; two swapped ones would still compile.
        TypedRequestFacts facts;
        RequestKind kind;
    };
    // fromComposer, fromGesture, answersAgent, schedulePhrase, formTakesDetails
    const Case cases[] = {
        {"plain text", {}, RequestKind::typed},
        {"a schedule phrase in the composer", {true, false, false, true, false}, RequestKind::schedulePhrase},
        {"a schedule phrase beats form details", {true, false, false, true, true}, RequestKind::schedulePhrase},
        {"a schedule phrase elsewhere is a request", {false, false, false, true, false}, RequestKind::typed},
        {"a schedule phrase answering the agent", {true, false, true, true, false}, RequestKind::agentAnswer},
        {"form details", {false, false, false, false, true}, RequestKind::formDetails},
        {"form details beat the agent's question", {true, false, true, false, true}, RequestKind::formDetails},
        {"a gesture's text is never form details", {false, true, false, false, true}, RequestKind::typed},
        {"a gesture answering the agent", {false, true, true, false, true}, RequestKind::agentAnswer},
        {"an answer to the agent", {true, false, true, false, false}, RequestKind::agentAnswer},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kindOf(c.facts), c.kind) << c.name;
}

TEST(RequestRoutes, EachKindHasItsFlow)
{
    // agentAnswer goes straight to agentRun, while typed gets formFillThenAgent. The last three
    // kinds are never a result in the kindOf table above.
    const std::pair<RequestKind, RequestFlow> table[] = {
        {RequestKind::typed, RequestFlow::formFillThenAgent},
        {RequestKind::agentAnswer, RequestFlow::agentRun},
        {RequestKind::schedulePhrase, RequestFlow::routineDraft},
        {RequestKind::formDetails, RequestFlow::formFill},
        {RequestKind::instantAction, RequestFlow::instantActions},
        {RequestKind::cleanup, RequestFlow::cleanup},
        {RequestKind::routineUndo, RequestFlow::routineUndo},
    };
    // The cast to int lets a failed row print its kind's number.
    for (const auto &[kind, flow] : table)
        EXPECT_EQ(flowFor(kind), flow) << int(kind);
}

} // namespace
