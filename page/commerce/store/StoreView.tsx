// The Store tab of the app workspace: the providers' status, the store connections kept on this
// computer, products, coupons, affiliates and resellers, orders with their recovery actions, the
// invoice export, and the fraud queue.
import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks"
import { copyText } from "../../foundation/browser"
import { failureText } from "../../foundation/notices"
import { useOperation, type Operations } from "../../foundation/operation"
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
import { invalidFields } from "../../foundation/forms"
import { CouponsSection, PartnersSection, ProductsSection } from "./CatalogSections"
import { StoreConnectionsSection, StoreSummarySection, type ConnectionActions } from "./ConnectionSections"
import { connectionJson, emptyConnectionSet, providerLabels, withCleared, withSaved, type ConnectionSet } from "./connections"
import { readStorefront, recoveryOperation, storeAccess, type CouponItem, type PartnerItem, type ProductItem, type RecoveryAction } from "./model"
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
function useConnections(appId: string, ops: Operations) {
  const [held, setHeld] = useState<{ appId: string; set: ConnectionSet } | null>(null)
  useEffect(() => {
    const current = ops.guard.latest("connections")
    void loadConnections(appId).then((set) => {
      if (current()) setHeld({ appId, set })
    })
  }, [appId])
  const ready = held?.appId === appId
  const set = ready ? held!.set : emptyConnectionSet()
  const update = (next: ConnectionSet) => setHeld({ appId, set: next })
  return { set, ready, update }
}

export function StoreView({ token, appId, workspace, setMessage, reload, refreshWorkspace }: TabProps) {
  const ops = useOperation(setMessage)
  const store = useMemo(() => readStorefront(workspace), [workspace])
  const { canManageStore, canManagePartners, canExportInvoices } = storeAccess(workspace.app)

  // ---- store connections ----
  const connections = useConnections(appId, ops)
  const connectionActions: ConnectionActions = {
    edit(provider, field, value) {
      const set = connections.set
      connections.update({ ...set, [provider]: { ...set[provider], [field]: value } })
    },
    save(provider) {
      if (!canManageStore || !connections.ready) return
      const label = providerLabels[provider]
      const next = withSaved(connections.set, provider, new Date())
      connections.update(next)
      saveConnections(appId, next).then(
        () => ops.guard.alive() && setMessage({ tone: "ok", text: `${label} connection saved locally.` }),
        (failure) => ops.guard.alive() && setMessage({ tone: "error", text: failureText(failure, `${label} connection could not be saved on this computer.`) }),
      )
    },
    clear(provider) {
      if (!canManageStore || !connections.ready) return
      const label = providerLabels[provider]
      const next = withCleared(connections.set, provider)
      connections.update(next)
      saveConnections(appId, next).then(
        () => ops.guard.alive() && setMessage({ tone: "ok", text: `${label} connection cleared.` }),
        (failure) => ops.guard.alive() && setMessage({ tone: "error", text: failureText(failure, `${label} connection could not be cleared on this computer.`) }),
      )
    },
    copy(provider) {
      void copyText(connectionJson(provider, connections.set[provider]))
      setMessage({ tone: "ok", text: `${providerLabels[provider]} connection JSON copied.` })
    },
  }

  // ---- products, coupons, partners ----
  const [productForm, setProductForm] = useState<ProductForm>(emptyProductForm)
  const [couponForm, setCouponForm] = useState<CouponForm>(emptyCouponForm)
  const [partnerForm, setPartnerForm] = useState<PartnerForm>(emptyPartnerForm)

  const saveProduct = () => {
    if (invalidFields(productBounds, productForm).length > 0) return
    void ops.run({
      busy: "product-save",
      allowed: canManageStore,
      request: () => api.saveProduct(token, appId, productBody(productForm)),
      ok: "Product saved.",
      failed: "Failed to save product.",
      then: async () => {
        setProductForm(emptyProductForm())
        await reload()
      },
    })
  }
  const deleteProduct = useCallback(
    (item: ProductItem) => {
      if (item.id === null) return
      const id = item.id
      void ops.run({
        busy: productDeleteKey(item),
        allowed: canManageStore,
        request: () => api.deleteProduct(token, appId, id),
        ok: "Product deleted.",
        failed: "Failed to delete product.",
        then: async () => {
          setProductForm((form) => (form.id === id ? emptyProductForm() : form))
          await reload()
        },
      })
    },
    [appId, token, canManageStore, reload],
  )

  const saveCoupon = () => {
    if (invalidFields(couponBounds, couponForm).length > 0) return
    void ops.run({
      busy: "coupon-save",
      allowed: canManageStore,
      request: () => api.saveCoupon(token, appId, couponBody(couponForm)),
      ok: "Coupon saved.",
      failed: "Failed to save coupon.",
      then: async () => {
        setCouponForm(emptyCouponForm())
        await reload()
      },
    })
  }
  const deleteCoupon = useCallback(
    (item: CouponItem) => {
      if (item.id === null) return
      const id = item.id
      void ops.run({
        busy: couponDeleteKey(item),
        allowed: canManageStore,
        request: () => api.deleteCoupon(token, appId, id),
        ok: "Coupon deleted.",
        failed: "Failed to delete coupon.",
        then: async () => {
          setCouponForm((form) => (form.id === id ? emptyCouponForm() : form))
          await reload()
        },
      })
    },
    [appId, token, canManageStore, reload],
  )

  const savePartner = () => {
    if (invalidFields(partnerBounds, partnerForm).length > 0) return
    void ops.run({
      busy: "affiliate-save",
      allowed: canManagePartners,
      // The body is built inside the request: permissions text that is not an object ends it here.
      request: async () => api.saveAffiliate(token, appId, partnerBody(partnerForm)),
      ok: "Affiliate saved.",
      failed: "Failed to save affiliate.",
      then: async () => {
        setPartnerForm(emptyPartnerForm())
        await reload()
      },
    })
  }
  const deletePartner = useCallback(
    (item: PartnerItem) => {
      const code = item.code ?? ""
      void ops.run({
        busy: partnerDeleteKey(item),
        allowed: canManagePartners,
        request: () => api.deleteAffiliate(token, appId, code),
        ok: "Affiliate deleted.",
        failed: "Failed to delete affiliate.",
        then: async () => {
          setPartnerForm((form) => (form.code === code ? emptyPartnerForm() : form))
          await reload()
        },
      })
    },
    [appId, token, canManagePartners, reload],
  )

  const editProduct = useCallback((item: ProductItem) => setProductForm(productFormFrom(item)), [])
  const editCoupon = useCallback((item: CouponItem) => setCouponForm(couponFormFrom(item)), [])
  const editPartner = useCallback((item: PartnerItem) => setPartnerForm(partnerFormFrom(item)), [])
  const field =
    <Form,>(set: (update: (form: Form) => Form) => void) =>
    <K extends keyof Form>(name: K, value: Form[K]) =>
      set((form) => ({ ...form, [name]: value }))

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
        form={productForm}
        items={store.products}
        allowed={canManageStore}
        saving={ops.running("product-save")}
        deleting={useDeleting(ops, store.products, productDeleteKey)}
        onField={field(setProductForm)}
        onNew={() => setProductForm(emptyProductForm())}
        onSubmit={saveProduct}
        onEdit={editProduct}
        onDelete={deleteProduct}
      />
      <div class="content-grid two-up store-partner-row">
        <CouponsSection
          form={couponForm}
          items={store.coupons}
          allowed={canManageStore}
          saving={ops.running("coupon-save")}
          deleting={useDeleting(ops, store.coupons, couponDeleteKey)}
          onField={field(setCouponForm)}
          onNew={() => setCouponForm(emptyCouponForm())}
          onSubmit={saveCoupon}
          onEdit={editCoupon}
          onDelete={deleteCoupon}
        />
        <PartnersSection
          form={partnerForm}
          items={store.affiliates}
          allowed={canManagePartners}
          saving={ops.running("affiliate-save")}
          deleting={useDeleting(ops, store.affiliates, partnerDeleteKey)}
          onField={field(setPartnerForm)}
          onNew={() => setPartnerForm(emptyPartnerForm())}
          onSubmit={savePartner}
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
