// The three sections across apps, fetched together the first time one of them is shown: they share
// their loader and rows, and one file compresses better than three.
export { CustomersView } from "./CustomersView"
export { OrdersView } from "./OrdersView"
export { TeamView } from "./TeamView"
