// The composition root: the one place that names the views of every area and plugs them into the
// shell and the app workspace. foundation/ never imports workspace/, commerce/ or across/; an area's
// view is added here with one line.
import { lazyView } from "./foundation/lazyView"
import type { AppsViewProps } from "./workspace/apps/AppsView"
import type { SectionProps, ShellLayout, TabViews } from "./foundation/views"

// Views not on the first screen are fetched from the page store when first shown.
const UpdaterPanel = lazyView(() => import("./foundation/updater/UpdaterPanel").then((m) => m.UpdaterPanel))
const BotsView = lazyView(() => import("./commerce/bots/BotsView").then((m) => m.BotsView))
const StoreView = lazyView(() => import("./commerce/store/StoreView").then((m) => m.StoreView))
const AccessTab = lazyView(() => import("./workspace/access/AccessTab").then((m) => m.AccessTab))
const AppsView = lazyView<AppsViewProps>(() => import("./workspace/apps/AppsView").then((m) => m.AppsView))
const FeaturesTab = lazyView(() => import("./workspace/features/FeaturesTab").then((m) => m.FeaturesTab))
const PortalTab = lazyView(() => import("./workspace/portal/PortalTab").then((m) => m.PortalTab))
const ReleasesTab = lazyView(() => import("./workspace/releases/ReleasesTab").then((m) => m.ReleasesTab))
// The sections that look across every app (across/ brings the areas' records together).
const CustomersView = lazyView(() => import("./across/views").then((m) => m.CustomersView))
const OrdersView = lazyView(() => import("./across/views").then((m) => m.OrdersView))
const TeamView = lazyView(() => import("./across/views").then((m) => m.TeamView))

// The views the workspace-operations panel shows for its tabs (Access, Features, Portal, Store,
// Releases). Each takes `TabProps`.
export const workspaceTabViews: TabViews = {
  access: AccessTab,
  features: FeaturesTab,
  portal: PortalTab,
  store: StoreView,
  releases: ReleasesTab,
}

function AppsSection(props: SectionProps) {
  return <AppsView {...props} tabViews={workspaceTabViews} />
}

// The shell's sections in sidebar order; "overview", "account" and "settings" are drawn by the shell.
export const shellLayout: ShellLayout = {
  sections: [
    { key: "overview", label: "Overview", subtitle: "Dashboard and metrics", icon: "📊", view: "overview" },
    { key: "apps", label: "Apps", subtitle: "Manage applications", icon: "🗂️", view: AppsSection },
    { key: "customers", label: "Customers", subtitle: "User management", icon: "👥", view: CustomersView },
    { key: "orders", label: "Orders", subtitle: "Payments and transactions", icon: "🛒", view: OrdersView },
    { key: "team", label: "Team", subtitle: "Organization members", icon: "👥", view: TeamView },
    { key: "account", label: "Account", subtitle: "Profile settings", icon: "👤", view: "account" },
    { key: "settings", label: "Settings", subtitle: "Integrations and config", icon: "⚙️", view: "settings" },
  ],
  // The Settings section's segments; the first is shown at first.
  settings: [
    { key: "bots", label: "Integrations", view: BotsView },
    { key: "updater", label: "Updater", view: UpdaterPanel },
  ],
}
