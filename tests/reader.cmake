# The magazine reader: its menu engine on a scripted keyboard, the whole
# program end to end on a pseudo-terminal, and the issue's screens as compiled.
magazine_test(menu_engine_test SOURCES menu_engine_test.cpp LIBRARIES reader_core)
# The places the web page's address names: the reports and the walk to a start place.
magazine_test(places_test SOURCES places_test.cpp LIBRARIES reader_core)
magazine_test(slow_link_pieces_test SOURCES slow_link_pieces_test.cpp LIBRARIES reader_core)
magazine_test(reader_test SOURCES reader_test.cpp LIBRARIES reader_core PROGRAMS reader_with_seam)
magazine_test(viewer_test SOURCES viewer_test.cpp LIBRARIES reader_core PROGRAMS reader_with_seam throttled_relay)
magazine_test(reader_mouse_test SOURCES reader_mouse_test.cpp LIBRARIES reader_core PROGRAMS reader_with_seam)
magazine_test(issue_screens_test SOURCES issue_screens_test.cpp LIBRARIES issue_assets)
# The reader inside a real tmux server and a real GNU screen session, as their clients draw it.
magazine_test(reader_multiplexer_test SOURCES reader_multiplexer_test.cpp LIBRARIES reader_core PROGRAMS reader_with_seam)
