# Read by ctest after the web view tests are listed: the cases whose work is far above the others'
# get a bound that fits them, and are told it as every entry is. PageMemory delivers some 3,600
# busy states to the page and measures the web process between them.
set_tests_properties(PageMemory.ThousandsOfBusyStatesLeaveTheWebProcessMemoryFlat
  PROPERTIES TIMEOUT 1200 ENVIRONMENT "VELMORA_TEST_BOUND=1200")
