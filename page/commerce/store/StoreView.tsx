// The Store tab of the app workspace: the providers' status, the store connections kept on this
// computer, products, coupons, affiliates and resellers, orders with their recovery actions, the
// invoice export, and the fraud queue.
import { useCallback, useMemo, useRef, useState } from "preact/hooks"
import { failureText } from "../../foundation/notices"
import { useLoad, useOperation, type Operations } from "../../foundation/operation"
import { useRecordEditor } from "../../foundation/recordEditor"
import type { SetMessage } from "../../foundation/types"
import type { TabProps } from "../../foundation/views"
import * as api from "./api"
import {
  couponBody,
  couponBounds,
  couponFormFrom,
  emptyCouponForm,
  emptyPartnerForm,
  emptyProductForm,
  partnerBody,
  partnerBounds,
  partnerFormFrom,
  productBody,
  productBounds,
  productFormFrom,
  type CouponForm,
  type PartnerForm,
  type ProductForm,
} from "./catalog"
import { CouponsSection, PartnersSection, ProductsSection } from "./CatalogSections"
import { StoreConnectionsSection, StoreSummarySection, type ConnectionActions } from "./ConnectionSections"
import { connectionJson, emptyConnectionSet, providerLabels, withCleared, withSaved, type ConnectionSet, type StoreConnection, type StoreProvider } from "./connections"
import { readStorefront, recoveryOperation, storeAccess, type CouponItem, type ItemId, type PartnerItem, type ProductItem, type RecoveryAction } from "./model"
import { busyMark, FraudQueueSection, OrdersSection, type RecoveryEntries } from "./OrderSections"
import { loadConnections, saveConnections } from "./storage"

const productDeleteKey = (item: ProductItem) => `product-delete-${item.id}`
const couponDeleteKey = (item: CouponItem) => `coupon-delete-${item.id}`
const partnerDeleteKey = (item: PartnerItem) => `affiliate-delete-${item.code ?? ""}`

// A stable "is this row's delete running" test: it changes only when the set of running deletes does.
function useDeleting<Item>(ops: Operations, items: Item[], keyOf: (item: Item) => string): (item: Item) => boolean {
  const running = items.map(keyOf).filter((key) => ops.running(key)).join("\n")
  return useCallback((item: Item) => running !== "" && running.split("\n").includes(keyOf(item)), [running, keyOf])
}

// The connection set of the app shown; another app's set is never shown, not even for a moment.
function useConnections(appId: string, setMessage: SetMessage) {
  const [held, setHeld] = useState<{ appId: string; set: ConnectionSet } | null>(null)
  // The stored set is read once per app; edits and failed writes change the held copy afterwards.
  useLoad({
    key: appId,
    request: () => loadConnections(appId),
    failed: "Failed to load store connections.",
    setMessage,
    loaded: (set) => setHeld({ appId, set }),
  })
  const ready = held?.appId === appId
  const set = ready ? held!.set : emptyConnectionSet()
  const update = (next: ConnectionSet) => setHeld({ appId, set: next })
  // Puts one provider's record back as it was when a write of this app's set failed; typed edits of
  // other fields stay.
  const restore = (provider: StoreProvider, record: (held: StoreConnection) => StoreConnection) =>
    setHeld((current) => (current?.appId === appId ? { appId, set: { ...current.set, [provider]: record(current.set[provider]) } } : current))
  return { set, ready, update, restore }
}

export function StoreView({ token, appId, workspace, setMessage, reload, refreshWorkspace }: TabProps) {
  const ops = useOperation(setMessage)
  const store = useMemo(() => readStorefront(workspace), [workspace])
  const { canManageStore, canManagePartners, canExportInvoices } = storeAccess(workspace.app)

  // ---- store connections ----
  const connections = useConnections(appId, setMessage)
  const connectionActions: ConnectionActions = {
    edit(provider, field, value) {
      const set = connections.set
      connections.update({ ...set, [provider]: { ...set[provider], [field]: value } })
    },
    save(provider) {
      if (!canManageStore || !connections.ready) return
      const label = providerLabels[provider]
      const savedBefore = connections.set[provider].last_saved_at
      const next = withSaved(connections.set, provider, new Date())
      connections.update(next)
      saveConnections(appId, next).then(
        () => ops.guard.alive() && setMessage({ tone: "ok", text: `${label} connection saved locally.` }),
        (failure) => {
          if (!ops.guard.alive()) return
          // Nothing was stored: the card must not read as saved.
          connections.restore(provider, (record) => ({ ...record, last_saved_at: savedBefore }))
          setMessage({ tone: "error", text: failureText(failure, `${label} connection could not be saved on this computer.`) })
        },
      )
    },
    clear(provider) {
      if (!canManageStore || !connections.ready) return
      const label = providerLabels[provider]
      const before = connections.set[provider]
      const next = withCleared(connections.set, provider)
      connections.update(next)
      saveConnections(appId, next).then(
        () => ops.guard.alive() && setMessage({ tone: "ok", text: `${label} connection cleared.` }),
        (failure) => {
          if (!ops.guard.alive()) return
          // The stored record is still there: show it again.
          connections.restore(provider, () => before)
          setMessage({ tone: "error", text: failureText(failure, `${label} connection could not be cleared on this computer.`) })
        },
      )
    },
    copy(provider) {
      const label = providerLabels[provider]
      ops.copy(connectionJson(provider, connections.set[provider]), `${label} connection JSON copied.`, `${label} connection JSON could not be copied.`)
    },
  }

  // ---- products, coupons, partners ----
  const itemId = (id: ItemId | null) => (id === null || id === undefined ? null : String(id))
  const products = useRecordEditor<ProductForm>({
    ops,
    name: "product",
    empty: emptyProductForm,
    allowed: canManageStore,
    bounds: productBounds,
    idOf: (form) => itemId(form.id),
    save: { request: (form) => api.saveProduct(token, appId, productBody(form)), ok: "Product saved.", failed: "Failed to save product." },
    remove: { request: (id) => api.deleteProduct(token, appId, id), ok: "Product deleted.", failed: "Failed to delete product." },
    reload,
  })
  const coupons = useRecordEditor<CouponForm>({
    ops,
    name: "coupon",
    empty: emptyCouponForm,
    allowed: canManageStore,
    bounds: couponBounds,
    idOf: (form) => itemId(form.id),
    save: { request: (form) => api.saveCoupon(token, appId, couponBody(form)), ok: "Coupon saved.", failed: "Failed to save coupon." },
    remove: { request: (id) => api.deleteCoupon(token, appId, id), ok: "Coupon deleted.", failed: "Failed to delete coupon." },
    reload,
  })
  // Partners are named by their code.
  const partners = useRecordEditor<PartnerForm>({
    ops,
    name: "affiliate",
    empty: emptyPartnerForm,
    allowed: canManagePartners,
    bounds: partnerBounds,
    idOf: (form) => form.code,
    // The body is built inside the request: permissions text that is not an object ends it here.
    save: { request: async (form) => api.saveAffiliate(token, appId, partnerBody(form)), ok: "Affiliate saved.", failed: "Failed to save affiliate." },
    remove: { request: (code) => api.deleteAffiliate(token, appId, code), ok: "Affiliate deleted.", failed: "Failed to delete affiliate." },
    reload,
  })
  const deleteProduct = useCallback((item: ProductItem) => item.id !== null && products.remove(String(item.id)), [products.remove])
  const deleteCoupon = useCallback((item: CouponItem) => item.id !== null && coupons.remove(String(item.id)), [coupons.remove])
  const deletePartner = useCallback((item: PartnerItem) => partners.remove(item.code ?? ""), [partners.remove])
  const editProduct = useCallback((item: ProductItem) => products.edit(productFormFrom(item)), [products.edit])
  const editCoupon = useCallback((item: CouponItem) => coupons.edit(couponFormFrom(item)), [coupons.edit])
  const editPartner = useCallback((item: PartnerItem) => partners.edit(partnerFormFrom(item)), [partners.edit])

  // ---- orders ----
  const entries = useRef<RecoveryEntries>({ tx: new Map(), reason: new Map() }).current
  const orderBusy = store.orders
    .flatMap((order) => (["paid", "failed", "chargeback"] as const).filter((action) => ops.running(recoveryOperation(action, order.id, "", "").busyKey)).map((action) => busyMark(action, order.id)))
    .join("\n")
  const recover = useCallback(
    (action: RecoveryAction, orderId: string) => {
      const operation = recoveryOperation(action, orderId, entries.tx.get(orderId), entries.reason.get(orderId))
      void ops.run({
        busy: operation.busyKey,
        allowed: canManageStore,
        request: () => api.recoverOrder(token, appId, orderId, operation.segment, operation.body),
        ok: operation.success,
        failed: operation.failure,
        then: async () => {
          await reload()
          if (action === "paid") await refreshWorkspace()
        },
      })
    },
    [appId, token, canManageStore, reload, refreshWorkspace],
  )
  // No busy marker and no cleared notice: a second press starts a second download.
  const exportInvoices = useCallback(() => {
    if (!canExportInvoices) return
    api.downloadInvoicesCsv(token, appId).then(
      () => ops.guard.alive() && setMessage({ tone: "ok", text: "Invoice export downloaded." }),
      (failure) => ops.guard.alive() && setMessage({ tone: "error", text: failureText(failure, "Failed to export invoices.") }),
    )
  }, [appId, token, canExportInvoices, setMessage])

  return (
    <div class="stack gap-lg store-view">
      <StoreSummarySection summary={store.summary} providers={store.providers} set={connections.set} />
      <StoreConnectionsSection
        set={connections.set}
        providers={store.providers}
        canManageStore={canManageStore}
        ready={connections.ready}
        actions={connectionActions}
      />
      <ProductsSection
        form={products.form}
        items={store.products}
        allowed={canManageStore}
        saving={products.saving}
        deleting={useDeleting(ops, store.products, productDeleteKey)}
        onField={products.setField}
        onNew={products.startOver}
        onSubmit={products.save}
        onEdit={editProduct}
        onDelete={deleteProduct}
      />
      <div class="content-grid two-up store-partner-row">
        <CouponsSection
          form={coupons.form}
          items={store.coupons}
          allowed={canManageStore}
          saving={coupons.saving}
          deleting={useDeleting(ops, store.coupons, couponDeleteKey)}
          onField={coupons.setField}
          onNew={coupons.startOver}
          onSubmit={coupons.save}
          onEdit={editCoupon}
          onDelete={deleteCoupon}
        />
        <PartnersSection
          form={partners.form}
          items={store.affiliates}
          allowed={canManagePartners}
          saving={partners.saving}
          deleting={useDeleting(ops, store.affiliates, partnerDeleteKey)}
          onField={partners.setField}
          onNew={partners.startOver}
          onSubmit={partners.save}
          onEdit={editPartner}
          onDelete={deletePartner}
        />
      </div>
      <OrdersSection
        orders={store.orders}
        entries={entries}
        canManageStore={canManageStore}
        canExportInvoices={canExportInvoices}
        busy={orderBusy}
        onRecover={recover}
        onExport={exportInvoices}
      />
      <FraudQueueSection items={store.fraud_queue} />
    </div>
  )
}
