#pragma once

#include <string>

// The per-panel settings the directory-changed message resets: every panel's alarm reactions,
// capture settings and preview record (colours) go back to their defaults, and then each panel
// whose channel has settings the operator saved gets those back. With `store`, the result is
// stored and read back (a full reload). UI thread.
void ResetChannelSettings(bool store);

// The key of the channel panel `panel` shows now ("" for a panel out of use); installed as the
// settings' panel key by the start-up sequence.
std::string CurrentPanelChannelKey(int panel);
