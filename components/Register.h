// Makes the program's own component classes known to stored designs.
#pragma once
void RegisterClockClasses();
