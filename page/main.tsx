import { render } from "preact"
import { Root } from "./foundation/Root"
import "./theme/index.css"

render(<Root />, document.getElementById("root")!)
