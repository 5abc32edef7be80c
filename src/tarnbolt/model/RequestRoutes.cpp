/*
 * Sorts a typed request into a kind from a handful of flags, and maps a kind to the flow that
 * handles it; both functions are pure and keep no state.
 */
#include "tarnbolt/model/RequestRoutes.h"

namespace tarnbolt {

RequestFlow flowFor(RequestKind kind)
{
    switch (kind) {
    case RequestKind::typed:
        return RequestFlow::formFillThenAgent;
    case RequestKind::agentAnswer:
        return RequestFlow::agentRun;
    case RequestKind::schedulePhrase:
        return RequestFlow::routineDraft;
    case RequestKind::formDetails:
        return RequestFlow::formFill;
    case RequestKind::instantAction:
        return RequestFlow::instantActions;
    case RequestKind::cleanup:
        return RequestFlow::cleanup;
    case RequestKind::routineUndo:
        return RequestFlow::routineUndo;
    }
    // Reached only by a value outside the enumerators.
    return RequestFlow::agentRun;
}

RequestKind kindOf(const TypedRequestFacts &facts)
{
    // With schedulePhrase and formTakesDetails both set, a composer request returns here and is
    // not taken as form details.
    if (facts.fromComposer && !facts.answersAgent && facts.schedulePhrase)
        return RequestKind::schedulePhrase;
    if (!facts.fromGesture && facts.formTakesDetails)
        return RequestKind::formDetails;
    if (facts.answersAgent)
        return RequestKind::agentAnswer;
    return RequestKind::typed;
}

} // namespace tarnbolt
