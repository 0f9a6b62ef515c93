// Key codes the forms see in their key-up handler: the hardware Back key is 137, and only
// Qt::Key_Back maps to it. Any thread.
#pragma once

namespace plat::qt {

constexpr int kKeyBack = 137;

// The form's key code of a Qt key: kKeyBack for Qt::Key_Back; other keys keep Qt's code, moved
// off 137 so that nothing else reads as Back.
int FormKeyCode(int qtKey);

}  // namespace plat::qt
