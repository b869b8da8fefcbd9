import { render } from "preact"
import { shellLayout } from "./composition"
import { Root } from "./foundation/Root"
import { fetchLaterViewsWhenIdle } from "./foundation/lazyView"
import "./theme/index.css"

render(<Root layout={shellLayout} />, document.getElementById("root")!)
fetchLaterViewsWhenIdle()
