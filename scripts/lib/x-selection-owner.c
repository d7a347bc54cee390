/* Prints the window that owns an X selection on $DISPLAY (e.g. _NET_WM_CM_S0, taken by
 * the compositor of screen 0 once it runs) and succeeds, or fails when nobody owns it or
 * the display does not answer. The shell tools of x11-utils cannot ask this. */
#include <X11/Xlib.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s SELECTION\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) return 1;
  const Window owner = XGetSelectionOwner(display, XInternAtom(display, argv[1], False));
  XCloseDisplay(display);
  if (owner == None) return 1;
  printf("0x%lx\n", owner);
  return 0;
}
