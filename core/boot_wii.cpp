// An empty function: a call returns at once and changes no state.
void Boot_Main() {}
