// display backend
namespace fw { int StubTool() { return 0; } }
