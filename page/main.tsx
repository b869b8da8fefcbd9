import { render } from "preact"
import { shellLayout } from "./composition"
import { Root } from "./foundation/Root"
import "./theme/index.css"

render(<Root layout={shellLayout} />, document.getElementById("root")!)
