#pragma once

class QWidget;
class TKestrovaIE_ZK;

// Controls whose feature is not built yet answer with the system's own message instead of
// doing nothing. This is the one place they are wired: a feature that lands takes its control
// out of wireNotBuiltYet and connects its own handler.
namespace not_built_yet {

inline constexpr const char* kText = "此功能暂时无法实现！";

// A message box with kText over parent; returns at once (the box closes itself on OK).
void say(QWidget* parent);
// The controls whose feature is not built yet (none at present).
void wire(TKestrovaIE_ZK& form);

}  // namespace not_built_yet
