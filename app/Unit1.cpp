namespace porumin { int UnitStub() { return 0; } }
