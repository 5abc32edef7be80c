#pragma once

namespace tarnbolt {

// Which flow each kind of request is handed to. The request road reads the
// kind of a typed request here and nowhere else; the other entry points
// (the quick actions, the clean-up, the undo of a routine run) are each a
// kind of their own.

enum class RequestKind {
    typed,          // a new request or a follow-up, typed, spoken or sent
    agentAnswer,    // the text answers the agent's waiting question
    schedulePhrase, // the composer's text names a schedule ("every morning ...")
    formDetails,    // more details for the form filled last
    instantAction,  // battery health, why the computer is slow
    cleanup,        // the clutter scan and the clean
    routineUndo,    // the undo of an unattended routine run
};

enum class RequestFlow {
    formFillThenAgent, // the form fill looks at the page first; the agent run takes what it declines
    agentRun,          // the agent run (agent/AgentRun)
    routineDraft,      // a routine drafted for the editor, nothing run
    formFill,          // forms/run/FormFillFlow
    instantActions,    // instant/run/InstantActions
    cleanup,           // cleanup/run/CleanupFlow
    routineUndo,       // routines/run/RoutineUndo
};

RequestFlow flowFor(RequestKind kind);

// What the road knows of a typed request when it decides.
struct TypedRequestFacts {
    bool fromComposer = false;     // submitted from the composer (only there a schedule phrase drafts a routine)
    bool fromGesture = false;      // started by a gesture (never taken as form details)
    bool answersAgent = false;     // the agent waits for an answer
    bool schedulePhrase = false;   // the text reads as a request with a schedule
    bool formTakesDetails = false; // the form filled last takes the text as more details
};

// A schedule phrase in the composer first (unless the agent waits for an
// answer), then more details for the last form (unless from a gesture), then
// the answer to the agent, else a typed request.
RequestKind kindOf(const TypedRequestFacts &facts);

} // namespace tarnbolt
