# Read by ctest after the web view tests are listed: the cases whose work is far above the others'
# get a bound that fits them. PageMemory delivers some 3,600 busy states to the page and measures
# the web process between them.
set_tests_properties(PageMemory.ThousandsOfBusyStatesLeaveTheWebProcessMemoryFlat
  PROPERTIES TIMEOUT 1200)
