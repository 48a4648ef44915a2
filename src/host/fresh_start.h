#pragma once

// `kestrova --fresh`: the next form starts from the built-in defaults, forgetting what the
// operator saved (only the work log's keep-days survive, which protects the log itself).
// Set before the form is made; UI thread.
void SetFreshStart(bool fresh);
bool FreshStart();
