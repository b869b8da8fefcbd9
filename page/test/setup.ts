// The page tests talk to a real loopback server on a machine shared with other work: give the
// testing library's waits more than its one-second default.
import { configure } from "@testing-library/preact"

configure({ asyncUtilTimeout: 5000 })
