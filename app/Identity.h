// Who the clock is, for the desktop (fw::OpenDesktop).
#pragma once
#include "framework/core/desktop.h"

fw::ProgramIdentity ClockIdentity();
