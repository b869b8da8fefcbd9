// Products, coupons, and affiliates and resellers: each a heading with its "New" button, one form
// that creates and updates, and the service's list with Edit and Delete per row.
import type { ComponentChildren } from "preact"
import { useCallback, useMemo } from "preact/hooks"
import { Card } from "../../foundation/Card"
import { formKit, type FormKitOptions } from "../../foundation/Field"
import type { Bounds } from "../../foundation/forms"
import { titleCaseCode } from "../../foundation/format"
import { FilteredTable, type RowFilter } from "../../foundation/table/filter"
import {
  billingIntervals,
  couponBounds,
  discountTypes,
  partnerBounds,
  productBounds,
  type CouponForm,
  type PartnerForm,
  type ProductForm,
} from "./catalog"
import {
  couponLine,
  entitlementsLine,
  partnerTitle,
  productTitle,
  type CouponItem,
  type ItemId,
  type PartnerItem,
  type ProductItem,
} from "./model"

// What a section needs from the store view: its form, the access flag, the busy tests and the actions.
export interface CatalogProps<Form, Item> {
  form: Form
  items: Item[]
  allowed: boolean
  saving: boolean
  deleting: (item: Item) => boolean
  onField: <K extends keyof Form>(field: K, value: Form[K]) => void
  onNew: () => void
  onSubmit: () => void
  onEdit: (item: Item) => void
  onDelete: (item: Item) => void
}

// The field builders of one catalog form, from the foundation's form kit.
function catalogKit<Form extends object>(props: CatalogProps<Form, unknown>, bounds: Bounds<Form>) {
  const kit = formKit({ form: props.form, onField: props.onField as FormKitOptions<Form>["onField"], disabled: !props.allowed, bounds })
  return {
    ...kit,
    area: (field: keyof Form & string, label: string, options: { mono?: boolean; rows?: number } = {}) => kit.area(field, label, { rows: 3, ...options }),
    choice: (field: keyof Form & string, label: string, codes: readonly string[]) =>
      kit.choice(field, label, codes.map((code) => ({ value: code, label: titleCaseCode(code) }))),
    enabled: () => kit.check("enabled" as keyof Form & string, "Enabled"),
  }
}

interface SectionFrameProps {
  title: string
  newLabel: string
  onNew: () => void
  submitLabel: string
  saving: boolean
  allowed: boolean
  onSubmit: () => void
  fields: ComponentChildren
  list: ComponentChildren
  class?: string
}

function SectionFrame({ title, newLabel, onNew, submitLabel, saving, allowed, onSubmit, fields, list, class: className }: SectionFrameProps) {
  return (
    <Card
      title={title}
      class={`surface-card section-card stack gap-md ${className ?? ""}`}
      aside={
        <button type="button" class="secondary-button" onClick={onNew}>
          {newLabel}
        </button>
      }
    >
      <form
        class="stack gap-md"
        noValidate
        aria-label={`${title} form`}
        onSubmit={(event) => {
          event.preventDefault()
          onSubmit()
        }}
      >
        {fields}
        <div class="button-row">
          <button type="submit" class="primary-button" disabled={!allowed || saving}>
            {saving ? "Saving..." : submitLabel}
          </button>
        </div>
      </form>
      {list}
    </Card>
  )
}

// A row of an item list: the item and the key that names its row.
interface Listed<Item> {
  item: Item
  key: string
}

interface ItemListProps<Item> {
  label: string
  items: Item[]
  empty: string
  filter: RowFilter<Listed<Item>>
  allowed: boolean
  deleting: (item: Item) => boolean
  onEdit: (item: Item) => void
  onDelete: (item: Item) => void
  keyOf: (item: Item, index: number) => string
  body: (item: Item) => ComponentChildren
}

// A catalogue may hold hundreds of items: rows are drawn by the shared windowed table.
function ItemList<Item>({ label, items, empty, filter, allowed, deleting, onEdit, onDelete, keyOf, body }: ItemListProps<Item>) {
  // Kept between redraws so typing in a form redraws no row; keyOf and body are module functions.
  const indexed = useMemo(() => items.map((item, index): Listed<Item> => ({ item, key: keyOf(item, index) })), [items, keyOf])
  const rowKey = useCallback((row: Listed<Item>) => row.key, [])
  const renderRow = useCallback(
    ({ item }: { item: Item }) => {
      const busy = deleting(item)
      return (
        <>
          <td>
            <div class="stack gap-sm">{body(item)}</div>
          </td>
          <td>
            <div class="button-row">
              <button type="button" class="secondary-button slim" onClick={() => onEdit(item)}>
                Edit
              </button>
              <button type="button" class="secondary-button slim danger-outline" disabled={!allowed || busy} onClick={() => onDelete(item)}>
                {busy ? "Deleting..." : "Delete"}
              </button>
            </div>
          </td>
        </>
      )
    },
    [allowed, deleting, onEdit, onDelete, body],
  )
  return (
    <FilteredTable
      label={label}
      class="store-item-table"
      filter={filter}
      columns={[{ title: label.replace(/s$/, "") }, { title: "Actions" }]}
      rows={indexed}
      rowKey={rowKey}
      renderRow={renderRow}
      empty={empty}
      rowHeight={120}
    />
  )
}

const itemKey = (item: { id: ItemId | null; code?: string | null }, index: number) => (item.id === null ? `#${index}:${item.code ?? ""}` : String(item.id))

// Partners are deleted by code, so the code names their row.
const partnerKey = (item: PartnerItem, index: number) => (item.code ? `code:${item.code}` : itemKey(item, index))

const productFilter: RowFilter<Listed<ProductItem>> = {
  label: "Filter products",
  placeholder: "Name, code, tier or entitlement",
  noun: ["product", "products"],
  texts: ({ item }) => [item.name, item.code, item.subscription_tier, titleCaseCode(item.billing_interval), ...item.entitlements],
}

const couponFilter: RowFilter<Listed<CouponItem>> = {
  label: "Filter coupons",
  placeholder: "Code or discount",
  noun: ["coupon", "coupons"],
  texts: ({ item }) => [item.code, couponLine(item)],
}

const partnerFilter: RowFilter<Listed<PartnerItem>> = {
  label: "Filter partners",
  placeholder: "Label, code, e-mail or type",
  noun: ["partner", "partners"],
  texts: ({ item }) => [item.label, item.code, item.email, item.kind],
}

function enabledPill(enabled: boolean) {
  return <span class={`pill ${enabled ? "ok" : "warn"}`}>{enabled ? "Enabled" : "Disabled"}</span>
}

function productBody(item: ProductItem) {
  return (
    <>
      <strong>{productTitle(item)}</strong>
      <span class="small muted mono">{item.code ?? ""}</span>
      <div class="badge-row">
        {enabledPill(item.enabled)}
        <span class="badge-chip">{`$${item.price_usd || "0.00"}`}</span>
        <span class="badge-chip">{titleCaseCode(item.billing_interval)}</span>
        {item.subscription_tier ? <span class="badge-chip">{item.subscription_tier}</span> : null}
      </div>
      <span class="small muted">{entitlementsLine(item)}</span>
    </>
  )
}

function couponBody(item: CouponItem) {
  return (
    <>
      <strong>{item.code ?? ""}</strong>
      <span class="small muted">{couponLine(item)}</span>
      <div class="badge-row">
        {enabledPill(item.enabled)}
        {item.redemption_count !== 0 ? <span class="badge-chip">{`${item.redemption_count} redeemed`}</span> : null}
      </div>
    </>
  )
}

function partnerBody(item: PartnerItem) {
  return (
    <>
      <strong>{partnerTitle(item)}</strong>
      <span class="small muted mono">{item.code ?? ""}</span>
      <div class="badge-row">
        {enabledPill(item.enabled)}
        <span class="badge-chip">{`${item.paid_orders} paid orders`}</span>
        <span class="badge-chip">{`$${item.commission_usd} commission`}</span>
      </div>
    </>
  )
}

export function ProductsSection(props: CatalogProps<ProductForm, ProductItem>) {
  const kit = catalogKit(props as CatalogProps<ProductForm, unknown>, productBounds)
  return (
    <SectionFrame
      title="Products"
      newLabel="New product"
      onNew={props.onNew}
      submitLabel={props.form.id !== null ? "Update product" : "Create product"}
      saving={props.saving}
      allowed={props.allowed}
      onSubmit={props.onSubmit}
      fields={
        <>
          <div class="content-grid two-up">
            {kit.text("code", "Code", { mono: true })}
            {kit.text("name", "Name")}
            {kit.text("price_usd", "Price (USD)")}
            {kit.choice("billing_interval", "Billing interval", billingIntervals)}
            {kit.whole("duration_days", "Duration days")}
            {kit.whole("max_activations", "Max activations")}
            {kit.text("subscription_tier", "Subscription tier", { placeholder: "pro" })}
            {kit.whole("trial_days", "Trial days")}
            {kit.text("release_channel", "Release channel")}
            {kit.whole("sort_order", "Sort order")}
            {kit.enabled()}
          </div>
          {kit.area("description", "Description")}
          {kit.text("included_entitlements", "Included entitlements", { placeholder: "beta_launcher, support_chat" })}
        </>
      }
      list={
        <ItemList
          label="Products"
          items={props.items}
          empty="No products yet"
          filter={productFilter}
          allowed={props.allowed}
          deleting={props.deleting}
          onEdit={props.onEdit}
          onDelete={props.onDelete}
          keyOf={itemKey}
          body={productBody}
        />
      }
    />
  )
}

export function CouponsSection(props: CatalogProps<CouponForm, CouponItem>) {
  const kit = catalogKit(props as CatalogProps<CouponForm, unknown>, couponBounds)
  return (
    <SectionFrame
      title="Coupons"
      newLabel="New coupon"
      onNew={props.onNew}
      submitLabel={props.form.id !== null ? "Update coupon" : "Create coupon"}
      saving={props.saving}
      allowed={props.allowed}
      onSubmit={props.onSubmit}
      fields={
        <>
          {kit.text("code", "Code", { mono: true })}
          {kit.choice("discount_type", "Discount type", discountTypes)}
          {kit.text("discount_value", "Discount value")}
          {kit.whole("max_redemptions", "Max redemptions")}
          {kit.dateTime("starts_at", "Starts at")}
          {kit.dateTime("expires_at", "Expires at")}
          {kit.enabled()}
        </>
      }
      list={
        <ItemList
          label="Coupons"
          items={props.items}
          empty="No coupons yet"
          filter={couponFilter}
          allowed={props.allowed}
          deleting={props.deleting}
          onEdit={props.onEdit}
          onDelete={props.onDelete}
          keyOf={itemKey}
          body={couponBody}
        />
      }
    />
  )
}

export function PartnersSection(props: CatalogProps<PartnerForm, PartnerItem>) {
  const kit = catalogKit(props as CatalogProps<PartnerForm, unknown>, partnerBounds)
  return (
    <SectionFrame
      title="Affiliates and resellers"
      newLabel="New partner"
      onNew={props.onNew}
      submitLabel={props.form.id !== null ? "Update partner" : "Create partner"}
      saving={props.saving}
      allowed={props.allowed}
      onSubmit={props.onSubmit}
      fields={
        <>
          {kit.text("code", "Code", { mono: true })}
          {kit.text("label", "Label")}
          {kit.text("email", "Email")}
          {kit.whole("commission_percent", "Commission percent")}
          {kit.text("kind", "Type")}
          {kit.whole("parent_affiliate_id", "Parent affiliate ID")}
          {kit.area("payout_notes", "Payout notes")}
          {kit.area("sales_permissions_json", "Sales permissions JSON", { mono: true, rows: 6 })}
          {kit.enabled()}
        </>
      }
      list={
        <ItemList
          label="Partners"
          items={props.items}
          empty="No affiliates yet"
          filter={partnerFilter}
          allowed={props.allowed}
          deleting={props.deleting}
          onEdit={props.onEdit}
          onDelete={props.onDelete}
          keyOf={partnerKey}
          body={partnerBody}
        />
      }
    />
  )
}
