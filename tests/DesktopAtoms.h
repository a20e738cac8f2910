#pragma once

namespace tltest
{
// A bare X server (Xvfb without a window manager) has not yet created the window-manager
// protocol atoms that every desktop has; the framework's windows refer to them. Creates them
// on a connection that stays open for the whole run, so the server keeps them.
void internDesktopAtoms();

// Every host installs an X error handler: without one, Xlib's default ends the process on the
// first error reply, such as a property read from a plug-in window its editor has just destroyed,
// which hosts and the framework's own standalone apps shrug off. Installs one that logs the
// error and carries on.
void handleXErrorsLikeAHost();
}
