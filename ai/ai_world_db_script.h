// The perception script functions ("aidb_" and "aidbentry_"), registered once when the AI starts.
#pragma once

class AiWorldDbScript {
  public:
    static void SetupScriptFunctions();
};

class AiWorldDbEntryScript {
  public:
    static void SetupScriptFunctions();
};

// The plan-building script functions (mov_, act_, gen_ and macro_) and their constants.
class AiScriptActions {
  public:
    static void SetupScriptFunctions();
};
